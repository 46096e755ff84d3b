"""YAFA through Pillow, as a script meets it: Image.open and ImageSequence."""

import io
import random

import pytest
from PIL import Image, ImageSequence, UnidentifiedImageError

import yafa  # noqa: F401  (registers the format with Pillow)


def test_every_frame_and_delay_is_the_plugins(fixtures):
    for fixture in fixtures.values():
        with Image.open(fixture.path) as image:
            assert image.format == "YAFA"
            assert image.size == (fixture.width, fixture.height)
            assert image.n_frames == fixture.frame_count
            assert image.is_animated == (fixture.frame_count > 1)
            palette = fixture.depth <= 8 and not fixture.ham
            assert image.mode == ("P" if palette else "RGB"), fixture.name
            for index, frame in enumerate(ImageSequence.Iterator(image)):
                assert image.tell() == index
                assert frame.info["duration"] == fixture.delays[index], fixture.name
                if fixture.decodes[index]:
                    assert frame.convert("RGB").tobytes() == fixture.rgb(index), f"{fixture.name} frame {index}"
                else:
                    with pytest.raises(OSError, match=f"frame {index} could not be decoded"):
                        frame.load()


def test_frames_in_any_order(fixtures):
    fixture = fixtures["delta-mixed"]
    with Image.open(fixture.path) as image:
        for index in [4, 0, 3, 3, 1]:
            image.seek(index)
            assert image.convert("RGB").tobytes() == fixture.rgb(index)
        with pytest.raises(EOFError):
            image.seek(fixture.frame_count)
        assert image.tell() == 1


def test_frame_palettes_change_with_the_frame(fixtures):
    fixture = fixtures["planar-frame-palettes"]
    with Image.open(fixture.path) as image:
        palettes = []
        for frame in ImageSequence.Iterator(image):
            assert frame.mode == "P"
            palettes.append(frame.getpalette()[:48])
        assert len({tuple(p) for p in palettes}) == fixture.frame_count


def test_opens_a_stream_without_a_name(fixtures):
    fixture = fixtures["chunky24"]
    with Image.open(io.BytesIO(fixture.path.read_bytes())) as image:
        image.seek(2)
        assert image.convert("RGB").tobytes() == fixture.rgb(2)


def test_a_file_past_what_yafa_addresses_is_refused_unread(tmp_path):
    # A sparse file of 3 GiB whose first bytes say YAFA, opened as a stream.
    path = tmp_path / "huge.yafa"
    with open(path, "wb") as out:
        out.write(b"FORM\xff\xff\xff\xf0YAFA")
        out.truncate(3 << 30)
    with open(path, "rb") as stream:
        with pytest.raises(UnidentifiedImageError):
            Image.open(stream)
    with pytest.raises(UnidentifiedImageError):
        Image.open(path)


def test_refused_files_fail_as_pillow_fails(refused):
    # A YAFA header that libyafa refuses is not identified; files of other
    # formats under the YAFA name are left to their own readers.
    assert refused
    for path in refused:
        data = path.read_bytes()
        if data[:4] == b"FORM" and data[8:12] == b"YAFA":
            with pytest.raises(UnidentifiedImageError):
                Image.open(path)
            continue
        try:
            with Image.open(path) as image:
                assert image.format != "YAFA", path.name
        except OSError:
            pass


def test_damaged_bytes_fail_as_pillow_fails(fixtures):
    # Bytes changed at random in the header and the frames: each open either
    # fails as Pillow's do or gives frames; none may crash, hang or exhaust memory.
    rng = random.Random(19)
    originals = [fixtures[name].path.read_bytes() for name in ("delta-mixed", "ham8-frame-palettes", "chunky15")]
    for trial in range(300):
        data = bytearray(rng.choice(originals))
        for _ in range(rng.randint(1, 8)):
            at = rng.randrange(12, len(data)) if rng.random() < 0.9 else rng.randrange(len(data))
            data[at] = rng.randrange(256)
        if rng.random() < 0.2:
            del data[rng.randrange(12, len(data)):]
        try:
            image = Image.open(io.BytesIO(bytes(data)))
        except UnidentifiedImageError:
            continue
        with image:
            for frame in ImageSequence.Iterator(image):
                try:
                    frame.load()
                except OSError:
                    pass
