"""The animations the tests open, and what yafa.zvp makes of them.

yafa-web-fixtures writes animations of every frame kind (planar, HAM6,
HAM8, chunky 8, 15 and 24-bit, deltas, frame palettes), damaged and
refused files, and dumps each frame as the plug-in decodes it; `yafa info
--json` gives the plug-in's delays. CTest passes the programs' paths in
YAFA_FIXTURES_TOOL and YAFA_TOOL, and libyafa's in YAFA_LIBRARY."""

import json
import os
import pathlib
import subprocess

import pytest


class Fixture:
    def __init__(self, path, info, rgba, ok):
        self.path = path
        self.name = path.stem
        self.width = info["width"]
        self.height = info["height"]
        self.frame_count = info["frameCount"]
        self.depth = info["depth"]
        self.delays = info["delays"]
        self.ham = "ham" in self.name
        self._rgba = rgba
        self.decodes = [c == ord("1") for c in ok]

    def rgba(self, index):
        size = self.width * self.height * 4
        return self._rgba[index * size:(index + 1) * size]

    def rgb(self, index):
        rgba = self.rgba(index)
        return bytes(b for i, b in enumerate(rgba) if i % 4 != 3)


def _tool(name):
    path = os.environ.get(name)
    if not path:
        pytest.skip(f"{name} is not set: run these tests through ctest")
    return path


@pytest.fixture(scope="session")
def fixture_dir(tmp_path_factory):
    directory = tmp_path_factory.mktemp("animations")
    subprocess.run([_tool("YAFA_FIXTURES_TOOL"), "write", str(directory)], check=True)
    return directory


@pytest.fixture(scope="session")
def fixtures(fixture_dir):
    paths = sorted(p for p in fixture_dir.glob("*.yafa") if not p.name.startswith("refused-"))
    subprocess.run([_tool("YAFA_FIXTURES_TOOL"), "dump", *map(str, paths)], check=True)
    info = subprocess.run([_tool("YAFA_TOOL"), "info", "--json", *map(str, paths)], capture_output=True,
                          text=True)
    described = {pathlib.Path(entry["file"]).stem: entry for entry in json.loads(info.stdout)}
    return {p.stem: Fixture(p, described[p.stem], p.with_name(p.name + ".rgba").read_bytes(),
                            p.with_name(p.name + ".ok").read_bytes()) for p in paths}


@pytest.fixture(scope="session")
def refused(fixture_dir):
    return sorted(fixture_dir.glob("refused-*.yafa"))
