// Raster items: a trace (line or bar steps, optionally dotted) over a fill between each bucket's two
// values, read from the item's row of the data buffer; an optional newest-sample dot, a striped band
// and fading split edges. ROTATED runs the bucket axis along y; MIRRORED mirrors the meter texture.
// PLAIN_ITEM (defined by the editor for its plain programs) leaves out the dotted trace, the newest
// sample's dot and the band, for items that have none of them.
#ifndef PLAIN_ITEM
#define PLAIN_ITEM 0
#endif
uniform vec4 resolution;
uniform vec2 center;
uniform vec4 rectOverscan;
uniform vec4 rectInner;
uniform vec4 rectOuter;
uniform vec4 bandBounds;
uniform vec4 bandColor;
uniform vec4 traceParam;
uniform vec4 background;
uniform vec4 foreground;
uniform vec4 hud;
uniform vec4 shaderParam;
uniform vec4 themeParam;
uniform vec4 mousePos;
uniform samplerBuffer sourceBuffer;
uniform sampler2D meterTexture;
uniform sampler2D panelTexture;

varying vec2 fragPositionVar;
varying vec4 fragColorVar;
varying vec2 fragTexCoordVar;
varying float fragTextureRow;
varying float fragBucketCount;
varying float fragBucketOffset;

// Along the main axis (.x) and across it (.y).
vec2 toAxes (vec2 v)
{
#if ROTATED
    return v.yx;
#else
    return v;
#endif
}

float segmentDistance (vec2 p, vec2 a, vec2 b)
{
    vec2 ab = b - a;
    float len2 = dot (ab, ab);
    float t = len2 > 0.0 ? clamp (dot (p - a, ab) / len2, 0.0, 1.0) : 0.0;
    return length (p - (a + t * ab));
}

// Distance to the dots on a segment: dots sit every `spacing` along the main axis from `start`.
float dotDistance (vec2 p, vec2 a, vec2 b, float start, float spacing)
{
    float best = 1.0e6;
    float lo = min (a.x, b.x);
    float hi = max (a.x, b.x);
    float k0 = floor ((p.x - start) / spacing + 0.5);
    for (int i = -1; i <= 1; ++i)
    {
        float m = start + (k0 + float (i)) * spacing;
        if (m < lo || m > hi)
            continue;
        float t = hi > lo ? (m - a.x) / (b.x - a.x) : 0.0;
        vec2 dotCentre = vec2 (m, mix (a.y, b.y, t));
        best = min (best, length (p - dotCentre));
    }
    return best;
}

float coverage (float radius, float aa, float d)
{
    return 1.0 - smoothstep (radius - aa, radius + aa, d);
}

void main()
{
    vec2 res = resolution.xy;
    vec2 p = gl_FragCoord.xy;
    float rx = res.x / themeParam.x;
    float ry = res.y / themeParam.y;
    vec4 vertexColour = fragColorVar;

    // The texture coordinates the rectangle's corners carry (left 1, right 0; bottom 0, top 1), at this
    // fragment's position: a part of the rectangle drawn alone reads exactly what the whole would.
    vec2 itemTexCoord = vec2 ((rectOverscan.x + rectOverscan.z - p.x) / rectOverscan.z,
                              (p.y - rectOverscan.y) / rectOverscan.w);

    vec2 pm = toAxes (p); // (main, cross)
    vec2 overStart = toAxes (rectOverscan.xy);
    vec2 overSize = toAxes (rectOverscan.zw);
    vec2 innerStart = toAxes (rectInner.xy);
    vec2 innerSize = toAxes (rectInner.zw);

    // 1. Only the inner rectangle's extent along the main axis is drawn.
    if (pm.x < innerStart.x || pm.x >= innerStart.x + innerSize.x)
        discard;

    // 2. Buckets of the item's data row.
    int numBuckets = max (1, int (floor (fragBucketCount + 0.5)));
    float bucketSize = overSize.x / float (numBuckets);
    int rowStart = int (floor (fragTextureRow + 0.5)) * int (res.x);
    float mainOrigin = overStart.x - fragBucketOffset * overSize.x;

    // 3. The buckets around the fragment's own.
#if ROTATED
    float u = itemTexCoord.y;
#else
    float u = 1.0 - itemTexCoord.x;
#endif
    int centre = int (floor ((u + fragBucketOffset) * float (numBuckets)));
    int first = max (0, centre - 3);
    int last = min (numBuckets, centre + 3);

#ifndef VISIT_EVERY_BUCKET
    // 3b. A cover (halo, line, core, dot) is 0 from its radius plus its soft edge on, and a segment is at
    // least as far from the fragment as its bucket's extent along the main axis: buckets that lie further
    // than the widest reach change nothing. Only those within it are visited (the fragment's own, for the
    // fill, among them); the reach has a pixel more for rounding. The pixels stay the same, and a
    // fragment of an item of narrow buckets reads two or three of them instead of six.
    if (bucketSize > 0.0)
    {
        float unit = max (1.0, min (rx, ry));
        float s = max (rx, ry);
        float traceReach = max (2.00 * unit, 1.25 * shaderParam.z * 15.0 * min (rx, ry)) + 0.70 * unit;
        float dotReach = max (1.0, 1.25 * s) + max (0.5, 0.55 * s);
        float reach = max (traceReach, dotReach) + 1.0;
        first = max (first, int (ceil ((pm.x - reach - mainOrigin) / bucketSize)) - 1);
        last = min (last, int (floor ((pm.x + reach - mainOrigin) / bucketSize)) + 1);
    }
#endif

    bool barStyle = themeParam.z >= 0.5;
#if PLAIN_ITEM
    const bool dotted = false;
#else
    bool dotted = themeParam.w >= 0.5;
#endif
    float dotSpacing = max (1.0, 7.0 * max (rx, ry));
    float d = 1.0e6;
    float dd = 1.0e6;
    bool hasSpan = false;
    float spanA = 0.0;
    float spanB = 0.0;

    // 4. Distances to the trace (and its dots), and the fill span. Lines run from each bucket's values to
    // the next bucket's, bar steps along the bucket's own values (with the steps' sides when not dotted):
    // one segment per value serves both, its end chosen by the style. Each bucket's texel is fetched once.
    vec4 current = texelFetch (sourceBuffer, rowStart + clamp (first, 0, numBuckets - 1));
    for (int i = first; i < last; ++i)
    {
        vec4 previous = current;
        current = texelFetch (sourceBuffer, rowStart + clamp (i + 1, 0, numBuckets - 1));
        float m0 = mainOrigin + bucketSize * float (i);
        float m1 = mainOrigin + bucketSize * float (i + 1);
        float g0 = overStart.y + previous.g * overSize.y;
        float b0 = overStart.y + previous.b * overSize.y;
        float g1 = barStyle ? g0 : overStart.y + current.g * overSize.y;
        float b1 = barStyle ? b0 : overStart.y + current.b * overSize.y;
        bool encloses = m0 <= pm.x && pm.x < m1;
        d = min (d, segmentDistance (pm, vec2 (m0, g0), vec2 (m1, g1)));
#if ! PLAIN_ITEM
        if (dotted)
            dd = min (dd, dotDistance (pm, vec2 (m0, g0), vec2 (m1, g1), innerStart.x, dotSpacing));
#endif
        if (previous.a > 0.0)
        {
            d = min (d, segmentDistance (pm, vec2 (m0, b0), vec2 (m1, b1)));
#if ! PLAIN_ITEM
            if (dotted)
                dd = min (dd, dotDistance (pm, vec2 (m0, b0), vec2 (m1, b1), innerStart.x, dotSpacing));
#endif
        }
        if (barStyle && ! dotted)
        {
            float across = previous.a > 0.0 ? b0 : g0;
            d = min (d, segmentDistance (pm, vec2 (m0, g0), vec2 (m0, across)));
            d = min (d, segmentDistance (pm, vec2 (m1, g0), vec2 (m1, across)));
        }
        if (encloses && ! hasSpan)
        {
            spanA = barStyle ? g0 : mix (g0, g1, (pm.x - m0) / (m1 - m0));
            spanB = barStyle ? b0 : mix (b0, b1, (pm.x - m0) / (m1 - m0));
            hasSpan = true;
        }
    }

    // 5. Meter colour from the meter texture, scrolled by "mousePos".zw.
    vec2 tc = itemTexCoord + mousePos.zw;
#if MIRRORED
#if ROTATED
    tc.x = 1.0 - (itemTexCoord.x + mousePos.z);
#else
    tc.y = 1.0 - (itemTexCoord.y + mousePos.w);
#endif
#endif
    tc = fract (tc);
    float level = clamp ((brightnessOf (texture2D (meterTexture, tc, 1.0).rgb) - 0.5) * 1.6 + 0.5, 0.0, 1.0);
    vec3 meterColour = mix (background.rgb, vertexColour.rgb, 0.55 + 0.45 * level);
    float n = gradientNoise (p);

    // 6. Fill between the span's two values.
    vec4 colour = vec4 (background.rgb, 0.0);
    if (hasSpan)
    {
        float lo = min (spanA, spanB);
        float hi = max (spanA, spanB);
        float c = pm.y;
        float e = 0.65 * max (1.0, min (rx, ry));
        float on = smoothstep (lo - e, lo + e, c) * (1.0 - smoothstep (hi - e, hi + e, c));
        float q = clamp ((c - lo) / max (hi - lo, 1.0), 0.0, 1.0);
        float light = 1.0 - abs (2.0 * q - 1.0);
        float strength = clamp (0.45 + 0.20 * level + 0.10 * light + 0.025 * (n - 0.5), 0.0, 1.0);
        colour = vec4 (mix (background.rgb, vertexColour.rgb, strength), shaderParam.y * (0.72 + 0.24 * light) * on);
    }

    // 7, 8. Trace: halo, line and core over the fill.
    float t = max (1.0, min (rx, ry));
    float w = shaderParam.z * 15.0 * min (rx, ry);
    float aa = 0.70 * t;
    vec4 core = vec4 (clamp (1.12 * vertexColour.rgb + 0.015, 0.0, 1.0), vertexColour.a);
    vec4 line = vec4 (mix (meterColour, vertexColour.rgb, 0.68), vertexColour.a);
    vec4 halo = vec4 (mix (background.rgb, vertexColour.rgb, 0.62), 0.28 * vertexColour.a);
    float haloCover = coverage (max (2.00 * t, 1.25 * w), aa, d) * halo.a;
    colour.rgb = mix (colour.rgb, halo.rgb, haloCover);
    colour.a = max (colour.a, haloCover);
    float lineCover = coverage (max (1.25 * t, 0.58 * w), aa, d);
    colour.rgb = mix (colour.rgb, line.rgb, lineCover);
    colour.a = max (colour.a, lineCover * line.a);
    float coreCover = coverage (max (0.65 * t, 0.22 * w), aa, d);
    colour.rgb = mix (colour.rgb, core.rgb, coreCover);
    colour.a = max (colour.a, coreCover * core.a);

    // 9. The newest sample's glowing dot.
#if ! PLAIN_ITEM
    if (traceParam.x >= 0.5)
    {
        float rd = max (3.4 * t, 1.15 * w);
        float dotMain = innerStart.x + innerSize.x - rd - 2.0 * t;
        float bucketPos = (dotMain - mainOrigin) / bucketSize;
        int i0 = clamp (int (floor (bucketPos)), 0, numBuckets - 1);
        int i1 = clamp (i0 + 1, 0, numBuckets - 1);
        float g0 = texelFetch (sourceBuffer, rowStart + i0).g;
        float g1 = texelFetch (sourceBuffer, rowStart + i1).g;
        float dotCross = overStart.y + mix (g0, g1, clamp (bucketPos - floor (bucketPos), 0.0, 1.0)) * overSize.y;
        float dist = length (pm - vec2 (dotMain, dotCross));
        float glow = 1.0 - smoothstep (rd, 3.2 * rd, dist);
        float luma = dot (background.rgb, vec3 (0.2126, 0.7152, 0.0722));
        float glowAmount = glow * glow * vertexColour.a * mix (0.80, 0.28, luma);
        colour.rgb = mix (colour.rgb, mix (background.rgb, vertexColour.rgb, 0.80), glowAmount);
        colour.a = max (colour.a, glowAmount);
        float dotCover = coverage (rd, aa, dist);
        colour.rgb = mix (colour.rgb, core.rgb, dotCover);
        colour.a = max (colour.a, dotCover * core.a);
    }

#endif

    // 10. Dotted traces keep only their dots.
#if ! PLAIN_ITEM
    if (dotted)
    {
        float s = max (rx, ry);
        float radius = max (1.0, 1.25 * s);
        float fe = max (0.5, 0.55 * s);
        colour.a *= 1.0 - smoothstep (radius - fe, radius + fe, dd);
    }

#endif

    // 11. Striped band.
#if ! PLAIN_ITEM
    if (bandBounds.z >= 0.5 && bandColor.a > 0.0)
    {
        float across = bandBounds.w >= 0.5 ? p.x : p.y;
        float along = bandBounds.w >= 0.5 ? p.y : p.x;
        float lo = min (bandBounds.x, bandBounds.y);
        float hi = max (bandBounds.x, bandBounds.y);
        float fe = max (1.0, 1.5 * min (rx, ry));
        float mask = smoothstep (lo - fe, lo + fe, across) * (1.0 - smoothstep (hi - fe, hi + fe, across));
        float phase = fract ((along + 0.35 * across) / max (10.0, 12.0 * max (rx, ry)));
        float stripe = smoothstep (0.10, 0.22, phase) * (1.0 - smoothstep (0.42, 0.54, phase));
        vec3 baseColour = mix (background.rgb, bandColor.rgb, 0.62);
        vec3 stripeColour = mix (background.rgb, bandColor.rgb, 0.90);
        vec3 gapColour = mix (background.rgb, bandColor.rgb, 0.28);
        vec3 pattern = mix (gapColour, stripeColour, stripe);
        float baseAlpha = mask * min (0.28, 0.08 + 0.95 * bandColor.a);
        float patternAlpha = mask * min (0.34, 0.10 + 1.10 * bandColor.a);
        colour.rgb = mix (colour.rgb, baseColour, baseAlpha);
        colour.rgb = mix (colour.rgb, pattern, patternAlpha);
        colour.a = max (colour.a, max (baseAlpha, 0.92 * patternAlpha));
    }

#endif

    // 12. Split edges: inner sides inside the outer rectangle fade toward a darkened background.
    float fadeWidth = max (1.0, floor (4.0 * min (rx, ry)));
    float edge = 0.0;
    if (rectInner.x >= rectOuter.x + 0.5)
        edge = max (edge, 1.0 - linearstep (rectInner.x, rectInner.x + fadeWidth, p.x));
    if (rectInner.x + rectInner.z <= rectOuter.x + rectOuter.z - 0.5)
        edge = max (edge, 1.0 - linearstep (rectInner.x + rectInner.z, rectInner.x + rectInner.z - fadeWidth, p.x));
    if (rectInner.y >= rectOuter.y + 0.5)
        edge = max (edge, 1.0 - linearstep (rectInner.y, rectInner.y + fadeWidth, p.y));
    if (rectInner.y + rectInner.w <= rectOuter.y + rectOuter.w - 0.5)
        edge = max (edge, 1.0 - linearstep (rectInner.y + rectInner.w, rectInner.y + rectInner.w - fadeWidth, p.y));
    colour.rgb = mix (colour.rgb, mix (background.rgb, vec3 (0.0), 0.35), 0.65 * edge);

    gl_FragColor = colour;
}
