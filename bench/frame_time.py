#!/usr/bin/env python3
"""Frame-time benchmark: KorvaEngine's main loop beside the least Vulkan frame.

    bench/frame_time.py [BUILD_DIR] [--seconds S] [--rounds N] [--boxes B]

Runs, in one private Xvfb at 1280x720 (with the malloc settings that keep Xvfb
from capping presentation), KorvaEngine from a copy of BUILD_DIR/run (its
first screen, the project launcher; with --boxes, the scene editor on a
project of B box objects, as bench/scene_scale.py lays them out) and
bench/minimal_frame (acquire, clear, present) in the same window size on the
same device, alternating, N rounds each. Both are measured the same way from outside: the X DAMAGE extension
reports every image presented to the window (tests/tools/xframes), so the
program under test is not changed for the measurement. Prints the median time
between frames of each and the ratio.

BUILD_DIR (default: build) must hold KorvaEngine, bench/minimal_frame and
tests/xframes; the script builds them with cmake when they are missing.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))


def build(build_dir):
    subprocess.run(["cmake", "-S", SOURCE_DIR, "-B", build_dir, "-G", "Ninja",
                    "-DKORVA_BENCH=ON"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", "KorvaEngine", "korva_shaders",
                    "korva_run_folder", "minimal_frame", "xframes", "xclose"],
                   check=True, stdout=subprocess.DEVNULL)


def measure_korva(korva, seconds, warmup, boxes):
    with korva.Session(name="bench-korva") as s:
        if boxes:
            import scene_scale
            scene_scale.write_box_project(s, boxes)
            scene_scale.open_project(s, boxes)
        else:
            s.start(echo=False)
            s.wait_for_line("finish engine init", exact=True)
            s.wait_for_frames()
        time.sleep(warmup)
        frames, median, mean = s.frame_stats(seconds)
        s.close_window()
        code = s.wait_exit()
        if code != 0:
            raise RuntimeError("KorvaEngine exited with code %d" % code)
        return frames, median, mean


def measure_minimal(korva, build_dir, seconds, warmup):
    """The same Session machinery, but the program is minimal_frame."""
    with korva.Session(name="bench-minimal") as s:
        exe = os.path.join(build_dir, "bench", "minimal_frame")
        s.proc = subprocess.Popen([exe, "0", str(korva.SCREEN_WIDTH), str(korva.SCREEN_HEIGHT)],
                                  cwd=s.tmp, env=s.env(), stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, start_new_session=True)
        s.out = korva.LineReader(s.proc.stdout)
        s.err = korva.LineReader(s.proc.stderr)
        s.out.start()
        s.err.start()
        s.wait_for_line("window ")
        s.wait_for_frames()
        time.sleep(warmup)
        frames, median, mean = s.frame_stats(seconds)
        s.close_window()
        if s.wait_exit() != 0:
            raise RuntimeError("minimal_frame failed: %s" % "\n".join(s.lines()))
        device = next((l for l in s.lines() if l.startswith("device: ")), "device: ?")
        return frames, median, mean, device[len("device: "):]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build_dir", nargs="?", default=os.path.join(SOURCE_DIR, "build"))
    parser.add_argument("--seconds", type=float, default=5.0, help="measured time per run")
    parser.add_argument("--warmup", type=float, default=1.0, help="frames left out at the start")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--boxes", type=int, default=0, help="open a project of this many boxes first")
    args = parser.parse_args()
    build_dir = os.path.abspath(args.build_dir)

    needed = [os.path.join(build_dir, "run", "KorvaEngine"),
              os.path.join(build_dir, "bench", "minimal_frame"),
              os.path.join(build_dir, "tests", "xframes")]
    if not all(os.access(p, os.X_OK) for p in needed):
        build(build_dir)

    os.environ["KORVA_RUN_DIR"] = os.path.join(build_dir, "run")
    os.environ["KORVA_TEST_TOOLS"] = os.path.join(build_dir, "tests")
    os.environ["KORVA_SOURCE_DIR"] = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    os.environ.setdefault("KORVA_ARTIFACTS", os.path.join(build_dir, "bench", "artifacts"))
    import korva

    korva_medians, minimal_medians = [], []
    device = "?"
    for r in range(args.rounds):
        k = measure_korva(korva, args.seconds, args.warmup, args.boxes)
        m = measure_minimal(korva, build_dir, args.seconds, args.warmup)
        device = m[3]
        korva_medians.append(k[1])
        minimal_medians.append(m[1])
        print("round %d: KorvaEngine %d frames, median %.3f ms | minimal frame %d frames, "
              "median %.3f ms" % (r + 1, k[0], k[1], m[0], m[1]), flush=True)

    kmed = statistics.median(korva_medians)
    mmed = statistics.median(minimal_medians)
    print()
    print("frame time at %dx%d under Xvfb, device %s (median of %d rounds of %.0f s)"
          % (korva.SCREEN_WIDTH, korva.SCREEN_HEIGHT, device, args.rounds, args.seconds))
    screen = "scene editor, %d boxes" % args.boxes if args.boxes else "project launcher"
    print("  KorvaEngine main loop (%s): %7.3f ms  (%.0f fps)" % (screen, kmed, 1000.0 / kmed))
    print("  minimal Vulkan frame (clear + present):   %7.3f ms  (%.0f fps)" % (mmed, 1000.0 / mmed))
    print("  ratio KorvaEngine / minimal:              %7.2f" % (kmed / mmed))


if __name__ == "__main__":
    main()
