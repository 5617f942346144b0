// Background with the delta field: the previous frame, displaced by the rule DELTA_RULE (0 to 5),
// pulled toward the panel colour and faded in by "deltaFieldWeight" inside the plot.
uniform vec4 resolution;
uniform vec2 center;
uniform vec4 background;
uniform vec4 foreground;
uniform vec4 hud;
uniform sampler2D sourceTexture;
uniform sampler2D panelTexture;
uniform sampler2D meterTexture;
uniform float deltaFieldWeight;
uniform vec4 deltaFieldParam;
uniform vec4 shaderParam;
uniform vec4 panelParam;
uniform vec4 themeParam;

const float pi = 3.1415;

void main()
{
    vec2 res = resolution.xy;
    vec2 p = gl_FragCoord.xy;
    float rx = res.x / themeParam.x;
    float ry = res.y / themeParam.y;
    vec4 bounds = plotBounds (hud, res);
    bool inner = isInnerPlot (p, bounds, vec2 (2.0 * rx, 2.0 * ry));

    // Each quantity is a pair: one value per end of the fragment's span.
    vec2 sx = vec2 (p.x - 0.5, p.x + 0.5);
    vec2 sy = vec2 (p.y - 0.5, p.y + 0.5);
    vec2 c = center;
    vec2 dx = sx - c.x;
    vec2 dy = sy - c.y;
    vec2 ax = (2.0 * sx / res.x - 1.0) * pi;
    vec2 ay = (2.0 * sy / res.y - 1.0) * pi;
    vec4 f = deltaFieldParam;
    float k = f.z;
    vec2 ox = vec2 (0.0);
    vec2 oy = vec2 (0.0);
#if DELTA_RULE == 1
    ox = k * sin (ay * f.x);
    oy = k * sin (ax * f.y);
#elif DELTA_RULE == 2 || DELTA_RULE == 4
    ox = k * (c.x - sx) / c.x + (f.x - 1.0);
    oy = k * (c.y - sy) / c.y + (f.y - 1.0);
#if DELTA_RULE == 4
    ox += k * cos (ay * f.x + ax * f.y);
    oy += k * sin (ay * f.x + ax * f.y);
#endif
#elif DELTA_RULE == 3 || DELTA_RULE == 5
    vec2 r = sqrt (dx * dx + dy * dy);
    vec2 a = vec2 (atan (dy.x, dx.x), atan (dy.y, dx.y));
#if DELTA_RULE == 3
    r += k * sin (ay * f.x) - k * cos (ax * f.y);
#else
    r += k * f.x * r / res.x;
#endif
    a += k * f.y / res.x;
    ox = dx - r * cos (a);
    oy = dy - r * sin (a);
#endif
    ox *= f.w;
    oy *= f.w;
    sx += ox * rx;
    sy += oy * ry;

    vec4 base = panelColourOf (panelTexture, vec2 (sx.x / res.x, sy.x / res.y), 1.0, background, foreground);
    base = mix (base, background, inner ? 0.85 : 0.95);

    vec2 q = vec2 (0.5 * (sx.x + sx.y), 0.5 * (sy.x + sy.y));
    bool onPlot = q.x >= bounds.x && q.x <= bounds.y && q.y >= bounds.z && q.y <= bounds.w;
    vec4 previous = onPlot ? texture2D (sourceTexture, q / res) : base;
    float n = gradientNoise (p);
    previous = mix (previous, base, clamp (shaderParam.x + 0.045 * (n - 0.5), 0.0, 1.0));

    vec4 colour = inner ? mix (base, previous, deltaFieldWeight) : base;
    colour.a = previous.a;
    if (inner)
    {
        vec2 uv = p / res;
        vec2 d = uv - vec2 (0.5);
        float v = 1.0 - 0.08 * smoothstep (0.12, 0.50, dot (d, d));
        float grain = 0.025 * (n - 0.5);
        colour.rgb = clamp (colour.rgb * v + grain, 0.0, 1.0);
    }
    gl_FragColor = colour;
}
