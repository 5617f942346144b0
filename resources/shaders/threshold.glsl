// Threshold geometry: inside the plot the background pulled toward the vertex colour by the meter
// texture's brightness, with the vertex colour's alpha; outside transparent background.
uniform vec4 resolution;
uniform vec4 background;
uniform vec4 hud;
uniform vec4 themeParam;
uniform sampler2D meterTexture;

varying vec4 fragColorVar;

void main()
{
    vec2 res = resolution.xy;
    vec2 p = gl_FragCoord.xy;
    vec2 edge = 2.0 * res / themeParam.xy;
    if (isInnerPlot (p, plotBounds (hud, res), edge))
    {
        float b = brightnessOf (texture2D (meterTexture, p / res, 1.0).rgb);
        gl_FragColor = vec4 (mix (background.rgb, fragColorVar.rgb, max (0.0, b)), fragColorVar.a);
    }
    else
    {
        gl_FragColor = vec4 (background.rgb, 0.0);
    }
}
