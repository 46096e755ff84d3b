"""YAFA frames as numpy arrays, through yafa.open."""

import os

import numpy
import pytest

import yafa


def test_every_frame_as_an_array(fixtures):
    for fixture in fixtures.values():
        with yafa.open(str(fixture.path)) as animation:
            assert (animation.width, animation.height) == (fixture.width, fixture.height)
            assert len(animation) == fixture.frame_count
            assert animation.delays_ms == fixture.delays
            assert animation.total_ms == sum(fixture.delays)
            for index in range(fixture.frame_count):
                if not fixture.decodes[index]:
                    with pytest.raises(yafa.YafaError, match=f"frame {index}"):
                        animation.frame(index)
                    continue
                rgba = animation.frame(index)
                assert rgba.shape == (fixture.height, fixture.width, 4) and rgba.dtype == numpy.uint8
                assert rgba.tobytes() == fixture.rgba(index), f"{fixture.name} frame {index}"
                assert animation.frame(index, mode="RGB").tobytes() == fixture.rgb(index)
                if animation.has_indices:
                    indices, palette = animation.frame_indices(index)
                    assert numpy.array_equal(palette[indices], rgba[:, :, :3])


def test_bytes_and_paths_give_the_same_frames(fixtures):
    fixture = fixtures["ham6-frame-palettes"]
    data = fixture.path.read_bytes()
    with yafa.open(data) as from_bytes, yafa.open(fixture.path) as from_path:
        assert all(numpy.array_equal(a, b) for a, b in zip(from_bytes, from_path))
        assert from_bytes.is_ham and not from_bytes.has_indices


def test_indexing_and_closing(fixtures):
    animation = yafa.open(fixtures["chunky15"].path)
    assert numpy.array_equal(animation.frame(-1), animation.frame(animation.frame_count - 1))
    with pytest.raises(IndexError):
        animation.frame(animation.frame_count)
    with pytest.raises(yafa.YafaError, match="no palette indices"):
        animation.frame_indices(0)
    animation.close()
    with pytest.raises(ValueError):
        animation.frame(0)


def test_refusals_say_why(refused, tmp_path):
    causes = {}
    for path in refused:
        with pytest.raises(yafa.YafaError) as error:
            yafa.open(path)
        causes[path.stem] = str(error.value)
    assert "not an IFF file" in causes["refused-text"]
    assert causes["refused-empty"].endswith(" is empty (0 bytes)")
    for kind in ("PNG", "GIF", "JPEG", "WebP"):
        assert causes[f"refused-{kind.lower()}"].endswith(f" is a {kind} image, not a YAFA animation")
    assert "'ILBM', not a YAFA animation" in causes["refused-ilbm"]
    with pytest.raises(yafa.YafaError, match="No such file"):
        yafa.open(tmp_path / "missing.yafa")
    with pytest.raises(yafa.YafaError, match="directory"):
        yafa.open(tmp_path)


def test_the_library_version():
    assert yafa.version() == "1.2"
