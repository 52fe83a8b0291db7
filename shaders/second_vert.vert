#version 450
// Composite vertex shader: one triangle that covers the screen, no vertex
// input. Counter-clockwise in framebuffer space, so back-face culling keeps it.

void main()
{
    const vec2 corners[3] = vec2[](vec2(-1.0, -1.0), vec2(-1.0, 3.0), vec2(3.0, -1.0));
    gl_Position = vec4(corners[gl_VertexIndex], 0.0, 1.0);
}
