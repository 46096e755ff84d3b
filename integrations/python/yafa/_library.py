"""libyafa through ctypes: where it is found and the signatures of its calls."""

import ctypes
import os

SONAME = "libyafa.so.1"


def _candidates():
    # Chosen by hand first, then the library installed beside this package
    # (cmake --install writes _location.py), then the loader's own search.
    chosen = os.environ.get("YAFA_LIBRARY")
    if chosen:
        yield chosen
    try:
        from . import _location
    except ImportError:
        pass
    else:
        yield os.path.normpath(os.path.join(os.path.dirname(__file__), _location.LIBRARY))
    yield SONAME


def _load():
    errors = []
    for path in _candidates():
        try:
            return ctypes.CDLL(path)
        except OSError as error:
            errors.append(str(error))
    raise ImportError("libyafa cannot be loaded: " + "; ".join(errors))


lib = _load()

_handle = ctypes.c_void_p
_signatures = {
    "yafa_open_path": (_handle, [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t]),
    "yafa_open_memory": (_handle, [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_size_t]),
    "yafa_close": (None, [_handle]),
    "yafa_width": (ctypes.c_uint32, [_handle]),
    "yafa_height": (ctypes.c_uint32, [_handle]),
    "yafa_frame_count": (ctypes.c_uint32, [_handle]),
    "yafa_depth": (ctypes.c_int32, [_handle]),
    "yafa_is_ham": (ctypes.c_int, [_handle]),
    "yafa_has_indices": (ctypes.c_int, [_handle]),
    "yafa_frame_delay_ms": (ctypes.c_uint32, [_handle, ctypes.c_uint32]),
    "yafa_total_ms": (ctypes.c_uint64, [_handle]),
    "yafa_frame_rgba": (ctypes.c_int, [_handle, ctypes.c_uint32, ctypes.c_void_p, ctypes.c_size_t]),
    "yafa_frame_xrgb": (ctypes.c_int, [_handle, ctypes.c_uint32, ctypes.c_void_p, ctypes.c_size_t]),
    "yafa_frame_indices": (ctypes.c_int, [_handle, ctypes.c_uint32, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p]),
    "yafa_error": (ctypes.c_char_p, [_handle]),
    "yafa_version": (ctypes.c_char_p, []),
}
for _name, (_result, _arguments) in _signatures.items():
    _function = getattr(lib, _name)
    _function.restype = _result
    _function.argtypes = _arguments
