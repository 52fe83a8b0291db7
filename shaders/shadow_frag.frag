#version 450
// Shadow-map fragment shader: depth only, the rasteriser writes it.

void main()
{
}
