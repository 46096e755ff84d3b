// The page's export, off its thread: frames first to last of the file as an
// animated PNG (lossless, delays to the millisecond) or a GIF (hundredths of
// a second), the frames and times those yafa export writes.
//
// Request: { blob, name, format: 'apng' | 'gif', first, last, loop }.
// Replies: { type: 'progress', done, total }, then { type: 'done', bytes,
// frames, warning } or { type: 'failed', message }.
import { Yafa } from './yafa.js';
import { GIFEncoder, applyPalette, quantize } from './lib/gifenc.js';
import './lib/UPNG.js';

const { UPNG } = self;
const APNG_LONGEST = 65535; // one frame's 16-bit delay, in milliseconds here
const GIF_LONGEST = 65535; // in hundredths of a second
// The animated PNG encoder holds every frame at once, and about as much
// again while it compresses: past this many bytes of frames it is not tried.
const APNG_FRAMES_LIMIT = 1 << 30;

// Each frame's time in units of unitMs, as yafa export rounds it: the running
// total never strays more than half a unit from the exact running total.
export function roundedDurations(delays, unitMs) {
  const units = (ms) => Math.floor((ms + Math.floor(unitMs / 2)) / unitMs);
  let total = 0;
  return delays.map((delay) => {
    const before = units(total);
    total += Math.max(0, delay);
    return units(total) - before;
  });
}

// Frames first to last with their durations; kept[k] tells whether the k-th
// is written: those that round to no time are left out, unless none has
// any, when the last stands for the animation.
function plan(anim, first, last, unitMs) {
  const chosen = [];
  for (let i = first; i <= last; i++) chosen.push(i);
  const durations = roundedDurations(chosen.map((i) => anim.delays[i]), unitMs);
  const anyShown = durations.some((d) => d > 0);
  const kept = durations.map((d, k) => (anyShown ? d > 0 : k === chosen.length - 1));
  return { chosen, durations, kept };
}

// The frames to write, as plan() chose them. A frame that cannot be decoded
// is written black, keeping its time.
function* timedFrames(anim, { chosen, durations, kept: keep }) {
  for (let k = 0; k < chosen.length; k++) {
    const kept = keep[k];
    let rgba = null;
    if (kept) {
      try {
        rgba = anim.frame(chosen[k]);
      } catch {
        rgba = new Uint8ClampedArray(anim.width * anim.height * 4);
        for (let p = 3; p < rgba.length; p += 4) rgba[p] = 255;
      }
    }
    self.postMessage({ type: 'progress', done: k + 1, total: chosen.length });
    if (kept) yield { rgba, duration: durations[k] };
  }
}

// Frames whose delay is longer than one field holds go on as the same picture again.
function apng(anim, first, last, loop, name) {
  const chosen = plan(anim, first, last, 1);
  const need = chosen.kept.filter(Boolean).length * anim.width * anim.height * 4;
  if (need > APNG_FRAMES_LIMIT) {
    const mib = (n) => `${Math.ceil(n / 2 ** 20)} MiB`;
    throw new Error(`yafa: frames ${first} to ${last} of ${name} fill ${mib(need)}, more than the page's animated PNG ` +
      `export holds at once (${mib(APNG_FRAMES_LIMIT)}): export fewer frames at a time, or as GIF`);
  }
  const frames = [], delays = [];
  for (const { rgba, duration } of timedFrames(anim, chosen)) {
    for (let left = duration || 0; ;) {
      frames.push(rgba.buffer);
      delays.push(Math.min(left, APNG_LONGEST));
      left -= APNG_LONGEST;
      if (left <= 0) break;
    }
  }
  return { bytes: new Uint8Array(UPNG.encode(frames, anim.width, anim.height, 0, delays, { loop: loop ? 0 : 1 }, true)), frames: frames.length };
}

// A frame's own colours when they fit in room entries, with an index per
// pixel, for the pixels where drawn() holds; null when they do not fit.
function exactColors(rgba, room, drawn) {
  const seen = new Map();
  const palette = [];
  const index = new Uint8Array(rgba.length / 4);
  const words = new Uint32Array(rgba.buffer, rgba.byteOffset, rgba.length / 4);
  for (let p = 0; p < words.length; p++) {
    if (!drawn(p)) continue;
    const colour = words[p] & 0xFFFFFF;
    let entry = seen.get(colour);
    if (entry === undefined) {
      if (palette.length === room) return null;
      entry = palette.length;
      seen.set(colour, entry);
      palette.push([rgba[p * 4], rgba[p * 4 + 1], rgba[p * 4 + 2]]);
    }
    index[p] = entry;
  }
  return { palette, index };
}

// After the first frame only the pixels that changed are drawn, the rest
// left transparent over what the screen shows; frames of at most 255 new
// colours keep them exactly, others are quantised.
function gif(anim, first, last, loop) {
  const encoder = GIFEncoder();
  let previous = null;
  let written = 0;
  for (const { rgba, duration } of timedFrames(anim, plan(anim, first, last, 10))) {
    const words = new Uint32Array(rgba.buffer);
    const before = previous && new Uint32Array(previous.buffer);
    const changed = before ? (p) => words[p] !== before[p] : () => true;
    const room = before ? 255 : 256;
    const colors = exactColors(rgba, room, changed) ?? { palette: quantize(rgba, room) };
    colors.index ??= applyPalette(rgba, colors.palette);
    // The entry after the colours stands for the pixels left as they are.
    const transparentIndex = colors.palette.length;
    if (before) for (let p = 0; p < words.length; p++) if (!changed(p)) colors.index[p] = transparentIndex;
    encoder.writeFrame(colors.index, anim.width, anim.height, {
      palette: before ? [...colors.palette, [0, 0, 0]] : colors.palette, delay: Math.min(duration, GIF_LONGEST) * 10,
      transparent: Boolean(before), transparentIndex, dispose: 1, repeat: loop ? 0 : -1,
    });
    written++;
    // A delay beyond one frame's field goes on in transparent 1 x 1 frames.
    for (let left = duration - GIF_LONGEST; left > 0; left -= GIF_LONGEST) {
      encoder.writeFrame(new Uint8Array([0]), 1, 1, { palette: [[0, 0, 0], [0, 0, 0]], delay: Math.min(left, GIF_LONGEST) * 10,
        transparent: true, transparentIndex: 0, dispose: 1 });
    }
    previous = rgba;
  }
  encoder.finish();
  return { bytes: encoder.bytes(), frames: written };
}

self.onmessage = async ({ data: { blob, name, format, first, last, loop } }) => {
  let anim = null;
  try {
    anim = await Yafa.open(await blob.arrayBuffer(), { name });
    const from = Math.max(0, first), to = Math.min(anim.frameCount - 1, last);
    if (!(from <= to)) throw new Error(`yafa: ${name} has no frames ${first} to ${last} (it has 0 to ${anim.frameCount - 1})`);
    const { bytes, frames } = (format === 'gif' ? gif : apng)(anim, from, to, loop, name);
    const warning = anim.damage(from, to, 'shown black');
    self.postMessage({ type: 'done', bytes, frames, warning }, [bytes.buffer]);
  } catch (error) {
    self.postMessage({ type: 'failed', message: error.message.startsWith('yafa:') ? error.message : `yafa: export failed: ${error.message}` });
  } finally {
    anim?.close();
  }
};
