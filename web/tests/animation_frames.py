"""An animated PNG, GIF or WebP as an independent decoder (Pillow) shows it:
    python3 animation_frames.py A [B]
prints JSON: for A (and B) the timeline, consecutive frames that show the
same picture merged: [{"ms": duration, "sha": SHA-256 of the RGB bytes}];
with B also, for each merged frame of A, the mean absolute difference of
its RGB bytes from B's frame at the same time (null when the timelines'
lengths differ).
"""
import hashlib
import json
import sys

from PIL import Image, ImageSequence


def timeline(path):
    frames = []
    with Image.open(path) as image:
        for frame in ImageSequence.Iterator(image):
            rgb = frame.convert("RGB").tobytes()
            ms = int(round(frame.info.get("duration", 0)))
            if frames and frames[-1]["rgb"] == rgb:
                frames[-1]["ms"] += ms
            else:
                frames.append({"ms": ms, "rgb": rgb})
    return frames


def mean_difference(a, b):
    return sum(abs(x - y) for x, y in zip(a, b)) / max(1, len(a))


def main():
    timelines = [timeline(path) for path in sys.argv[1:3]]
    out = {"a": [{"ms": f["ms"], "sha": hashlib.sha256(f["rgb"]).hexdigest()} for f in timelines[0]]}
    if len(timelines) == 2:
        a, b = timelines
        out["b"] = [{"ms": f["ms"], "sha": hashlib.sha256(f["rgb"]).hexdigest()} for f in b]
        out["difference"] = [mean_difference(x["rgb"], y["rgb"]) for x, y in zip(a, b)] if len(a) == len(b) else None
    print(json.dumps(out))


main()
