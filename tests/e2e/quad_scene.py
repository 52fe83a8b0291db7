"""Textured quads for end-to-end tests that check where a scene is drawn.

A quad model is a 6x6 square facing +z with a single-colour texture (named
with a Windows path in its material, as exporters write them). Without
normals the scene shader lights it fully, so the texture's colour reaches
the screen unchanged apart from the sRGB decode.
"""

import math
import os

import korva

HALF = 3.0  # the quad's half size in model units

QUAD_OBJ = """mtllib {name}.mtl
o quad
v -3 -3 0
v 3 -3 0
v 3 3 0
v -3 3 0
vt 0 0
vt 1 0
vt 1 1
vt 0 1
usemtl painted
f 1/1 2/2 3/3 4/4
"""
QUAD_MTL = "newmtl painted\nmap_Kd textures\\sub/{name}.png\n"


def write_quad(folder, name, color):
    """<name>.obj, .mtl and .png in folder; returns the texture's path."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name + ".obj"), "w") as f:
        f.write(QUAD_OBJ.format(name=name))
    with open(os.path.join(folder, name + ".mtl"), "w") as f:
        f.write(QUAD_MTL.format(name=name))
    texture = os.path.join(folder, name + ".png")
    korva.Image(8, 8, bytes(color) * 64).save_png(texture)
    return texture


def node(name, model, position, mass=0.0):
    x, y, z = position
    return ('<node name="%s" file="%s" posX="%f" posY="%f" posZ="%f" rotX="0" rotY="0" rotZ="0" '
            'mass="%f" collideX="1" collideY="1" collideZ="1" scaleX="1" scaleY="1" scaleZ="1" />'
            % (name, model, x, y, z, mass))


def project_xml(nodes, gravity=-9.8, camera=(0.0, 0.0, 0.0), fov=45.0):
    """A whole project file with the given object elements."""
    return ('<?xml version="1.0"?>\n<kvproj>\n%s\n</kvproj>\n'
            '<settings>\n\t<GRAVITY GRAVITY="%f" />\n\t<DEBUG_CAM DEBUG_CAM="0" />\n</settings>\n'
            '<Scripting />\n<camera>\n\t<FOV FOV="%f" />\n'
            '\t<POSITION X="%f" Y="%f" Z="%f" />\n</camera>\n'
            % (("\n".join("\t" + n for n in nodes), gravity, fov) + tuple(camera)))


def drawn_centre(position):
    """Where the main loop's offsets for scale 1 put an object's model."""
    x, y, z = position
    return (x - 0.5, y - 2.0, z - 4.0)


def project_pixel(world, camera=(0.0, 0.0, 30.0), fov=45.0, width=1280, height=720):
    """Screen pixel of a world point seen by the camera looking down -z."""
    x, y, z = (world[i] - camera[i] for i in range(3))
    depth = -z
    t = math.tan(math.radians(fov) / 2.0)
    ndc_x = x / (depth * t * width / height)
    ndc_y = -y / (depth * t)  # the projection is flipped for Vulkan's y axis
    return ((ndc_x + 1.0) / 2.0 * width, (ndc_y + 1.0) / 2.0 * height)


def quad_box(position, camera=(0.0, 0.0, 30.0), fov=45.0):
    """(left, top, right, bottom) on the screen of a quad object at position."""
    cx, cy, cz = drawn_centre(position)
    left, top = project_pixel((cx - HALF, cy + HALF, cz), camera, fov)
    right, bottom = project_pixel((cx + HALF, cy - HALF, cz), camera, fov)
    return left, top, right, bottom


def quad_misses(shot, position, color, camera=(0.0, 0.0, 30.0), fov=45.0, margin=12):
    """Where the quad object at `position` is not drawn as expected: points
    inside its screen box without `color` (a screen colour) and points just
    outside it with that colour, as (x, y, pixel); empty when all is right."""
    left, top, right, bottom = quad_box(position, camera, fov)
    inside = [(left + (right - left) * fx, top + (bottom - top) * fy)
              for fx in (0.1, 0.5, 0.9) for fy in (0.1, 0.5, 0.9)]
    outside = [(left - margin, (top + bottom) / 2), (right + margin, (top + bottom) / 2),
               ((left + right) / 2, top - margin), ((left + right) / 2, bottom + margin)]
    misses = []
    for points, wanted in ((inside, True), (outside, False)):
        for x, y in points:
            p = shot.pixel(int(x), int(y))
            if near(p, color) != wanted:
                misses.append((int(x), int(y), p))
    return misses


def srgb_to_linear(value):
    c = value / 255.0
    c = c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    return round(c * 255.0)


def screen_color(texture_color):
    """Textures are sampled as sRGB images and written to the linear colour
    buffer unchanged, so the screen shows the texture's colour in linear terms."""
    return tuple(srgb_to_linear(c) for c in texture_color)


def near(p, color, tolerance=6):
    return all(abs(p[i] - color[i]) <= tolerance for i in range(3))


def painted_pixels(shot, color, box=(0, 0, 1280, 720)):
    """(count, mean x, mean y) of the pixels near `color`, every second pixel."""
    n = sx = sy = 0
    for y in range(box[1], box[3], 2):
        for x in range(box[0], box[2], 2):
            if near(shot.pixel(x, y), color):
                n += 1
                sx += x
                sy += y
    return n, (sx / n if n else -1), (sy / n if n else -1)
