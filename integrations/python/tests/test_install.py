"""The package as pip installs it offline, and as it then finds libyafa."""

import os
import shutil
import subprocess
import sys

import pytest


def test_pip_installs_it_offline(tmp_path, fixtures):
    pip = subprocess.run([sys.executable, "-m", "pip", "--version"], capture_output=True)
    if pip.returncode != 0:
        pytest.skip("no pip for this interpreter")
    source = tmp_path / "source"
    shutil.copytree(os.path.join(os.path.dirname(__file__), ".."), source, ignore=shutil.ignore_patterns("tests"))
    target = tmp_path / "site"
    subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--no-build-isolation", "--no-index",
                    "--no-deps", "--target", str(target), str(source)], check=True)
    script = "import sys, yafa; from PIL import Image; print(Image.open(sys.argv[1]).n_frames, yafa.__file__)"
    path = str(fixtures["delta-stored"].path)
    environment = dict(os.environ, PYTHONPATH=str(target))
    result = subprocess.run([sys.executable, "-c", script, path], capture_output=True, text=True, env=environment,
                            cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    frames, location = result.stdout.split()
    assert frames == "5"
    assert location.startswith(str(target))
