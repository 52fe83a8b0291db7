#version 450
// Composite fragment shader: the scene's colour buffer onto the swap-chain
// image. The depth buffer is read too; geometry at the far plane keeps the
// colour buffer as it is.

layout(input_attachment_index = 0, set = 0, binding = 0) uniform subpassInput sceneColor;
layout(input_attachment_index = 1, set = 0, binding = 1) uniform subpassInput sceneDepth;

layout(location = 0) out vec4 outColor;

void main()
{
    vec4 color = subpassLoad(sceneColor);
    float depth = subpassLoad(sceneDepth).r;
    // Nothing drawn here (depth 1): the clear colour with its own alpha, so
    // it blends over the cleared image. Drawn geometry is opaque.
    outColor = depth < 1.0 ? vec4(color.rgb, 1.0) : color;
}
