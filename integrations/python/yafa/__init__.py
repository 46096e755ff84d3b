"""YAFA animations in Python, through libyafa.

    import yafa
    with yafa.open("clip.yafa") as animation:
        for frame in animation:          # numpy arrays, height x width x 4 (RGBA)
            ...

Importing the package also registers YAFA with Pillow, when Pillow is
installed: Image.open("clip.yafa") then reads every frame.
"""

import ctypes
import os

from ._library import lib

__all__ = ["Animation", "YafaError", "open", "version"]

# The largest file the decoder can address: its positions are 32-bit.
MAX_FILE_BYTES = 2**31 - 1


class YafaError(OSError):
    """A file that libyafa refuses, or a frame it cannot decode; the message
    is libyafa's one line of cause."""


def version():
    return lib.yafa_version().decode()


class Animation:
    """An open YAFA animation: its header, timing and frames.

    source is a path (str or os.PathLike) or the file's bytes (bytes,
    bytearray, memoryview), which are copied once.
    """

    def __init__(self, source):
        self._handle = None
        self._data = None
        error = ctypes.create_string_buffer(512)
        if isinstance(source, (bytes, bytearray, memoryview)):
            self._data = _Bytes(source)
            handle = lib.yafa_open_memory(self._data.address, self._data.size, error, len(error))
        else:
            handle = lib.yafa_open_path(os.fsencode(source), error, len(error))
        if not handle:
            raise YafaError(error.value.decode(errors="replace"))
        self._handle = handle
        self.width = lib.yafa_width(handle)
        self.height = lib.yafa_height(handle)
        self.frame_count = lib.yafa_frame_count(handle)
        self.depth = lib.yafa_depth(handle)
        self.is_ham = bool(lib.yafa_is_ham(handle))
        self.has_indices = bool(lib.yafa_has_indices(handle))

    def close(self):
        if self._handle:
            lib.yafa_close(self._handle)
            self._handle = None
            self._data = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()

    def __len__(self):
        return self.frame_count

    def __iter__(self):
        for index in range(self.frame_count):
            yield self.frame(index)

    def _open_handle(self):
        if not self._handle:
            raise ValueError("the animation is closed")
        return self._handle

    def _frame_index(self, index):
        index = int(index)
        if index < 0:
            index += self.frame_count
        if not 0 <= index < self.frame_count:
            raise IndexError(f"frame {index} of an animation of {self.frame_count} frames")
        return index

    def _failed(self):
        return YafaError(lib.yafa_error(self._handle).decode(errors="replace"))

    def delay_ms(self, index):
        """How long frame index is shown, in milliseconds."""
        return lib.yafa_frame_delay_ms(self._open_handle(), self._frame_index(index))

    @property
    def delays_ms(self):
        return [self.delay_ms(i) for i in range(self.frame_count)]

    @property
    def total_ms(self):
        return lib.yafa_total_ms(self._open_handle())

    def rgba_bytes(self, index):
        """Frame index as bytes R, G, B, A (A 255), row after row."""
        handle = self._open_handle()
        buffer = ctypes.create_string_buffer(self.width * self.height * 4)
        if not lib.yafa_frame_rgba(handle, self._frame_index(index), buffer, self.width * 4):
            raise self._failed()
        return buffer.raw

    def indices_bytes(self, index):
        """Frame index as palette indices, one byte a pixel, and its palette as
        768 bytes R, G, B. YafaError when the animation has no indices."""
        handle = self._open_handle()
        indices = ctypes.create_string_buffer(self.width * self.height)
        palette = (ctypes.c_uint32 * 256)()
        if not lib.yafa_frame_indices(handle, self._frame_index(index), indices, self.width, palette):
            raise self._failed()
        rgb = bytes(c for p in palette for c in (p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF))
        return indices.raw, rgb

    def frame(self, index, mode="RGBA"):
        """Frame index as a numpy array: height x width x 4 (RGBA) or x 3 (RGB)
        of uint8."""
        import numpy

        if mode not in ("RGBA", "RGB"):
            raise ValueError(f"mode is RGBA or RGB, not {mode!r}")
        array = numpy.frombuffer(self.rgba_bytes(index), dtype=numpy.uint8).reshape(self.height, self.width, 4)
        return array[:, :, :3].copy() if mode == "RGB" else array.copy()

    def frame_indices(self, index):
        """Frame index as (indices, palette): a height x width uint8 array and
        a 256 x 3 uint8 array of the colours they index."""
        import numpy

        indices, rgb = self.indices_bytes(index)
        return (numpy.frombuffer(indices, dtype=numpy.uint8).reshape(self.height, self.width).copy(),
                numpy.frombuffer(rgb, dtype=numpy.uint8).reshape(256, 3).copy())


class _Bytes:
    """A copy of the file's bytes that stays put for the handle's life."""

    def __init__(self, data):
        view = memoryview(data).cast("B")
        if view.nbytes > MAX_FILE_BYTES:
            raise YafaError("the file is larger than 2 GiB, more than a YAFA file can address")
        self.size = view.nbytes
        self._buffer = ctypes.create_string_buffer(view.tobytes(), max(self.size, 1))
        self.address = ctypes.addressof(self._buffer)


def open(source):
    """Opens a YAFA animation from a path or from its bytes."""
    return Animation(source)


try:
    from . import pillow_plugin  # noqa: F401  (registers the format)
except ImportError:
    pass
