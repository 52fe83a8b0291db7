#version 450
// Scene fragment shader: the mesh's texture with a soft directional light.

layout(set = 1, binding = 0) uniform sampler2D meshTexture;

layout(location = 0) in vec3 fragColor;
layout(location = 1) in vec2 fragUv;
layout(location = 2) in vec3 fragNormal;

layout(location = 0) out vec4 outColor;

void main()
{
    vec3 lightDirection = normalize(vec3(0.4, 1.0, 0.6));
    // Meshes without normals still get the ambient share.
    float diffuse = length(fragNormal) > 0.0 ? max(dot(normalize(fragNormal), lightDirection), 0.0) : 1.0;
    float light = 0.35 + 0.65 * diffuse;
    vec4 texel = texture(meshTexture, fragUv);
    outColor = vec4(texel.rgb * light, 1.0);
}
