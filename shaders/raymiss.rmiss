#version 460
#extension GL_EXT_ray_tracing : require
// What a ray that hits nothing sees: a dark blue background.

layout(location = 0) rayPayloadInEXT vec3 hitValue;

void main()
{
    hitValue = vec3(0.1, 0.2, 0.4);
}
