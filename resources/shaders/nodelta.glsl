// Background without the delta field: inside the plot the panel colour pulled 90 % toward the
// background, outside the background colour, transparent.
uniform vec4 resolution;
uniform vec2 center;
uniform vec4 background;
uniform vec4 foreground;
uniform vec4 hud;
uniform vec4 themeParam;
uniform sampler2D sourceTexture;
uniform sampler2D panelTexture;
uniform sampler2D meterTexture;

void main()
{
    vec2 res = resolution.xy;
    vec2 p = gl_FragCoord.xy;
    vec2 edge = 2.0 * res / themeParam.xy;
    if (isInnerPlot (p, plotBounds (hud, res), edge))
        gl_FragColor = mix (panelColourOf (panelTexture, p / res, 1.0, background, foreground), background, 0.9);
    else
        gl_FragColor = vec4 (background.rgb, 0.0);
}
