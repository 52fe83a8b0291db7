#version 460
#extension GL_EXT_ray_tracing : require
// The triangle's surface: one flat orange, so that it stands out from the
// background wherever it is hit.

layout(location = 0) rayPayloadInEXT vec3 hitValue;

void main()
{
    hitValue = vec3(1.0, 0.5, 0.0);
}
