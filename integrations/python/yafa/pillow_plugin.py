"""YAFA for Pillow: Image.open reads YAFA animations once this is imported
(import yafa does it). Palette animations open in mode "P" with each frame's
own palette, HAM and true colour in "RGB"; seek and tell move between the
frames, and info["duration"] is the current frame's time in milliseconds."""

import io
import os
import stat

from PIL import Image, ImageFile

from . import MAX_FILE_BYTES, Animation, YafaError


def _stream_size(fp):
    """The size of an open ordinary file, before anything is read; 0 when
    the stream cannot tell."""
    try:
        status = os.fstat(fp.fileno())
    except (AttributeError, OSError, ValueError, io.UnsupportedOperation):
        return 0
    return status.st_size if stat.S_ISREG(status.st_mode) else 0


def _accept(prefix):
    return prefix[:4] == b"FORM" and prefix[8:12] == b"YAFA"


class YafaImageFile(ImageFile.ImageFile):
    format = "YAFA"
    format_description = "YAFA animation"
    _close_exclusive_fp_after_loading = False

    def _open(self):
        # By its name where Pillow has one (libyafa maps the file), else
        # from the stream, within what the decoder can address.
        try:
            if isinstance(self.filename, str) and self.filename:
                self._animation = Animation(self.filename)
            else:
                self.fp.seek(0)
                if _stream_size(self.fp) > MAX_FILE_BYTES:
                    raise YafaError("the file is larger than 2 GiB, more than a YAFA file can address")
                data = self.fp.read(MAX_FILE_BYTES + 1)
                if len(data) > MAX_FILE_BYTES:
                    raise YafaError("the file is larger than 2 GiB, more than a YAFA file can address")
                self._animation = Animation(data)
        except YafaError as error:
            # Pillow tries its other formats, then says it cannot identify the file.
            raise SyntaxError(str(error)) from error
        a = self._animation
        if a.width == 0 or a.height == 0 or a.frame_count == 0:
            raise SyntaxError("the animation has no pixels or no frames")
        self._size = (a.width, a.height)
        self.mode = "P" if a.has_indices else "RGB"
        self.n_frames = a.frame_count
        self.is_animated = a.frame_count > 1
        self.info["loop"] = 0
        self._frame = 0
        self._loaded = -1
        self.tile = []
        self.info["duration"] = a.delay_ms(0)

    def seek(self, frame):
        if not self._seek_check(frame):
            return
        self._frame = frame
        self.info["duration"] = self._animation.delay_ms(frame)

    def tell(self):
        return self._frame

    def load(self):
        if self._loaded != self._frame:
            a = self._animation
            try:
                if self.mode == "P":
                    indices, palette = a.indices_bytes(self._frame)
                    image = Image.frombytes("P", self.size, indices)
                    image.putpalette(palette, "RGB")
                else:
                    image = Image.frombytes("RGB", self.size, a.rgba_bytes(self._frame), "raw", "RGBX")
            except YafaError as error:
                raise OSError(str(error)) from error
            image.load()
            self.im = image.im
            self.palette = image.palette
            self._loaded = self._frame
        return Image.Image.load(self)

    def close(self):
        animation = getattr(self, "_animation", None)
        if animation is not None:
            animation.close()
        super().close()


Image.register_open(YafaImageFile.format, YafaImageFile, _accept)
Image.register_extension(YafaImageFile.format, ".yafa")
Image.register_mime(YafaImageFile.format, "video/x-yafa")
