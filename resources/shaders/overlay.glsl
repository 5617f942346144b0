// Overlay program: the layer image bound as the panel sampler (premultiplied), unchanged.
uniform vec4 resolution;
uniform vec4 background;
uniform vec4 foreground;
uniform vec4 hud;
uniform sampler2D panelTexture;

void main()
{
    gl_FragColor = texture2D (panelTexture, gl_FragCoord.xy / resolution.xy);
}
