"""Release archives for the tests of the update and its install: archives
made from a list of entries, and the one scripts/make-release.sh makes from
the build's run folder."""
import io
import os
import shutil
import subprocess
import tempfile
import zipfile

import korva

RELEASE_MARKER = "release-marker.txt"


def zip_bytes(entries):
    """A ZIP archive of (name, bytes) entries; a name ending in "/" is a folder."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as z:
        for name, body in entries:
            z.writestr(name, body)
    return data.getvalue()


_built = None


def built_release():
    """The archive scripts/make-release.sh makes from the build's run folder
    with a marker file added, RELEASE_MARKER (made once per test program)."""
    global _built
    if _built is None:
        stage = tempfile.mkdtemp(prefix="korva-release-")
        try:
            run = os.path.join(stage, "run")
            shutil.copytree(korva.run_dir(), run, symlinks=True)
            with open(os.path.join(run, RELEASE_MARKER), "w") as f:
                f.write("KorvaEngine 20\n")
            archive = os.path.join(stage, "Game Engine.zip")
            subprocess.run(["bash", os.path.join(korva.source_dir(), "scripts", "make-release.sh"), run, archive],
                           check=True, stdout=subprocess.DEVNULL)
            with open(archive, "rb") as f:
                _built = f.read()
        finally:
            shutil.rmtree(stage, ignore_errors=True)
    return _built
