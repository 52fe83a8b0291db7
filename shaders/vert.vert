#version 450
// Scene vertex shader: one model's mesh into the colour and depth buffers.

layout(set = 0, binding = 0) uniform ViewProjection {
    mat4 projection;
    mat4 view;
} camera;

layout(push_constant) uniform Model {
    mat4 model;
} push;

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inColor;
layout(location = 2) in vec2 inUv;
layout(location = 3) in vec3 inNormal;
// Skinning data travels with every vertex; this shader draws the bind pose.
layout(location = 20) in ivec4 inBoneIds;
layout(location = 21) in vec4 inBoneWeights;

layout(location = 0) out vec3 fragColor;
layout(location = 1) out vec2 fragUv;
layout(location = 2) out vec3 fragNormal;

void main()
{
    gl_Position = camera.projection * camera.view * push.model * vec4(inPosition, 1.0);
    fragColor = inColor;
    fragUv = inUv;
    fragNormal = normalize(mat3(push.model) * inNormal);
}
