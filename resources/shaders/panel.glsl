// Panel layer: the panel colour around the plot, fading out over the plot's edges; its alpha is capped
// by "panelParam".x.
uniform vec4 resolution;
uniform vec4 background;
uniform vec4 foreground;
uniform vec4 hud;
uniform vec4 panelParam;
uniform vec4 themeParam;
uniform sampler2D sourceTexture;
uniform sampler2D panelTexture;

void main()
{
    vec2 res = resolution.xy;
    vec2 p = gl_FragCoord.xy;
    vec2 uv = p / res;
    if (hud.z == 0.0 || hud.w == 0.0)
    {
        vec4 halfPanel = panelColourOf (panelTexture, uv, 0.5, background, foreground);
        gl_FragColor = vec4 (halfPanel.rgb, panelParam.x);
        return;
    }
    vec4 bounds = plotBounds (hud, res);
    float L = bounds.x, R = bounds.y, T = bounds.z, B = bounds.w;
    float ex = 2.0 * res.x / themeParam.x;
    float ey = 2.0 * res.y / themeParam.y;
    vec4 P = panelColourOf (panelTexture, uv, 1.0, background, foreground);
    vec4 C = vec4 (background.rgb, 0.0);
    if (hud.z == res.x && hud.w == res.y)
    {
    }
    else if (hud.z > 0.0 && hud.w > 0.0)
    {
        float inside = linearstep (L, L + ex, p.x) * linearstep (R, R - ex, p.x) * linearstep (T, T + ey, p.y)
                       * linearstep (B, B - ey, p.y);
        C = mix (background, C, inside);
        float q = linearstep (L - ex, L, p.x) * linearstep (R + ex, R, p.x) * linearstep (T - ey, T, p.y)
                  * linearstep (B + ey, B, p.y);
        C = mix (P, C, clamp (q + 0.25, 0.0, 1.0));
    }
    else
    {
        C = P;
    }
    gl_FragColor = vec4 (C.rgb, min (C.a, panelParam.x));
}
