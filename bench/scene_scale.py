#!/usr/bin/env python3
"""Editor scale benchmark: large projects and repeated textured models.

    bench/scene_scale.py [BUILD_DIR] [--counts 1000,3000,10000] [--seconds S]

Runs KorvaEngine from a copy of BUILD_DIR/run in a private Xvfb at 1280x720
(the malloc settings of frame_time.py) and drives it from outside as a user
would:

1. For each count N, a project of N box objects ("box.obj", a 100-wide grid
   1.5 units apart, 130 units in front of the editor camera): the time from
   the click on the project in the launcher to the first frame presented with
   its models loaded ("open"), the program's resident memory then, the median
   time between presented frames over S seconds, and the time from the close
   button to the end of the process ("close").
2. A project with one, then twenty objects of the same textured model (a
   grid of 441 vertices in four meshes whose four materials name the same
   2048x2048 texture, side by side far in front of the camera): the resident
   memory of each and their ratio.

With lavapipe every device buffer and image is host memory, so the resident
memory holds them. Frames are counted through the X DAMAGE extension
(tests/xframes), as in frame_time.py.
"""
import argparse
import os
import re
import shutil
import sys
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "bench"))
from frame_time import build  # noqa: E402

FIRST_PROJECT = (208, 161)  # the first project button of the launcher
PROJECT = "bench"
OPEN_TIMEOUT = 900.0


def node(i, model, position):
    x, y, z = position
    return ('<node name="Object%d" file="%s" posX="%f" posY="%f" posZ="%f" rotX="0" rotY="0" rotZ="0" '
            'mass="1" collideX="1" collideY="1" collideZ="1" scaleX="1" scaleY="1" scaleZ="1" />'
            % (i, model, x, y, z))


def grid_position(i):
    return (-74.25 + 1.5 * (i % 100), 30.0 - 1.5 * (i // 100), -100.0)


def write_project(s, nodes, files):
    """The project "bench" with these node elements and asset files."""
    with open(s.path("Settings", "projecttemplate.xml")) as f:
        template = f.read()
    body = "<kvproj>\n%s\n</kvproj>" % "\n".join("\t" + n for n in nodes)
    project = re.sub(r"<kvproj\s*/>", lambda _: body, template, count=1)
    if body not in project:
        raise RuntimeError("the project template has no empty kvproj element")
    with open(s.path("Projects", PROJECT + ".xml"), "w") as f:
        f.write(project)
    assets = s.path("Projects", "assets", PROJECT + ".xml")
    os.makedirs(assets, exist_ok=True)
    for name, write in files.items():
        write(os.path.join(assets, name))


def resident_mb(s):
    with open("/proc/%d/status" % s.proc.pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    raise RuntimeError("no VmRSS")


def open_project(s, count):
    """Clicks the project; returns the seconds until the first frame drawn
    after its models were loaded."""
    s.start(echo=False)
    s.wait_for_line("finish engine init", exact=True)
    s.wait_for_frames()
    s.move(*FIRST_PROJECT)
    s.wait_for_frames(4)
    start = time.monotonic()
    s._tool(["xdotool", "click", "1"])
    s.wait_for_line("found %d objects" % count, timeout=OPEN_TIMEOUT)
    # The frame that read the project, then the main loop loads the models;
    # the next frame shows them.
    s.wait_for_frames(2, timeout=OPEN_TIMEOUT)
    return time.monotonic() - start


def close(s):
    start = time.monotonic()
    s.close_window()
    code = s.wait_exit(timeout=OPEN_TIMEOUT)
    if code != 0:
        raise RuntimeError("KorvaEngine exited with code %d" % code)
    return time.monotonic() - start


def write_box_project(s, count):
    box = s.path("box.obj")
    write_project(s, [node(i, "box.obj", grid_position(i)) for i in range(count)],
                  {"box.obj": lambda path: shutil.copy(box, path)})


def measure_boxes(korva, count, seconds):
    with korva.Session(name="scale-%d" % count) as s:
        write_box_project(s, count)
        opened = open_project(s, count)
        memory = resident_mb(s)
        frames, median, _ = s.frame_stats(seconds)
        closed = close(s)
        return opened, memory, frames, median, closed


MATERIALS = 4


def write_grid_obj(path, n=20):
    """An n x n grid of quads in MATERIALS bands, every band's material
    naming the same texture."""
    with open(path, "w") as out:
        out.write("mtllib grid.mtl\no grid\n")
        for y in range(n + 1):
            for x in range(n + 1):
                out.write("v %.4f %.4f 0\n" % (x * 0.5 - n * 0.25, y * 0.5 - n * 0.25))
        for y in range(n + 1):
            for x in range(n + 1):
                out.write("vt %.4f %.4f\n" % (x / n, y / n))
        for y in range(n):
            if y % (n // MATERIALS) == 0:
                out.write("usemtl band%d\n" % (y // (n // MATERIALS)))
            for x in range(n):
                a = y * (n + 1) + x + 1
                out.write("f %d/%d %d/%d %d/%d %d/%d\n" % (a, a, a + 1, a + 1, a + n + 2, a + n + 2, a + n + 1, a + n + 1))


def write_mtl(path):
    with open(path, "w") as out:
        for band in range(MATERIALS):
            out.write("newmtl band%d\nmap_Kd painted.png\n" % band)


def write_texture(korva, path, size=2048):
    row = bytes((x * 255 // size, 128, 255 - x * 255 // size)[c] for x in range(size) for c in range(3))
    korva.Image(size, size, row * size).save_png(path)


def measure_textured(korva, count):
    with korva.Session(name="textured-%d" % count) as s:
        files = {
            "grid.obj": write_grid_obj,
            "grid.mtl": write_mtl,
            "painted.png": lambda path: write_texture(korva, path),
        }
        # Side by side, each about 40 pixels wide: the driver's own per-frame
        # memory for large overlapping draws stays out of the figure.
        write_project(s, [node(i, "grid.obj", (12.0 * i - 114.0, 0.0, -200.0)) for i in range(count)], files)
        open_project(s, count)
        s.wait_for_frames()
        memory = resident_mb(s)
        close(s)
        return memory


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build_dir", nargs="?", default=os.path.join(SOURCE_DIR, "build"))
    parser.add_argument("--counts", default="1000,3000,10000")
    parser.add_argument("--seconds", type=float, default=5.0, help="frames measured per project")
    args = parser.parse_args()
    build_dir = os.path.abspath(args.build_dir)

    needed = [os.path.join(build_dir, "run", "KorvaEngine"), os.path.join(build_dir, "tests", "xframes")]
    if not all(os.access(p, os.X_OK) for p in needed):
        build(build_dir)
    os.environ["KORVA_SOURCE_DIR"] = SOURCE_DIR
    os.environ["KORVA_RUN_DIR"] = os.path.join(build_dir, "run")
    os.environ["KORVA_TEST_TOOLS"] = os.path.join(build_dir, "tests")
    os.environ.setdefault("KORVA_ARTIFACTS", os.path.join(build_dir, "bench", "artifacts"))
    import korva

    print("box projects at %dx%d (open: click to first frame with the models; frame: median "
          "between presented frames over %.0f s)" % (korva.SCREEN_WIDTH, korva.SCREEN_HEIGHT, args.seconds))
    for count in (int(c) for c in args.counts.split(",")):
        opened, memory, frames, median, closed = measure_boxes(korva, count, args.seconds)
        print("  %6d objects: open %6.2f s  memory %6.0f MB  frame %8.1f ms (%5.1f fps, %d frames)  "
              "close %5.2f s" % (count, opened, memory, median, 1000.0 / median if median else 0.0, frames, closed),
              flush=True)

    one = measure_textured(korva, 1)
    twenty = measure_textured(korva, 20)
    print("one textured model (four materials naming one 2048x2048 texture), resident memory:")
    print("   1 object:  %6.0f MB" % one)
    print("  20 objects:  %6.0f MB  (x%.2f)" % (twenty, twenty / one))


if __name__ == "__main__":
    main()
