#version 450
// Shadow-map vertex shader: positions only, from the light's point of view.
// Shipped with the renderer; no pass draws with it yet.

layout(set = 0, binding = 0) uniform ViewProjection {
    mat4 projection;
    mat4 view;
} light;

layout(push_constant) uniform Model {
    mat4 model;
} push;

layout(location = 0) in vec3 inPosition;

void main()
{
    gl_Position = light.projection * light.view * push.model * vec4(inPosition, 1.0);
}
