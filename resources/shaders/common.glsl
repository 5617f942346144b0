// Helpers shared by the fragment programs. Positions are target pixels with y measured from the bottom.

float brightnessOf (vec3 c)
{
    return 0.333 * (c.r + c.g + c.b);
}

float linearstep (float a, float b, float c)
{
    return clamp ((c - a) / (b - a), 0.0, 1.0);
}

// Interleaved gradient noise of the fragment's whole-pixel position.
float gradientNoise (vec2 p)
{
    vec2 q = floor (p);
    return fract (52.9829189 * fract (0.06711056 * q.x + 0.00583715 * q.y));
}

// The plot area from "hud": x = left L, y = right R, z = lower edge T, w = upper edge B.
vec4 plotBounds (vec4 hudRect, vec2 res)
{
    return vec4 (hudRect.x, hudRect.x + hudRect.z, res.y - (hudRect.y + hudRect.w), res.y - hudRect.y);
}

// Inside the plot area minus its edge widths e.
bool isInnerPlot (vec2 p, vec4 b, vec2 e)
{
    return p.x >= b.x + e.x && p.x < b.y - e.x && p.y >= b.z + e.y && p.y < b.w - e.y;
}

// The background mixed toward the foreground by weight times the panel texture's brightness.
vec4 panelColourOf (sampler2D panel, vec2 uv, float weight, vec4 back, vec4 fore)
{
    return mix (back, fore, weight * brightnessOf (texture2D (panel, uv).rgb));
}
