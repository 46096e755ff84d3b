// YAFA animations in the browser: the yafa.zvp plug-in compiled to
// WebAssembly (yafa.wasm beside this file), driven through its own entry
// points over files held in memory.
//
//   import { Yafa } from './yafa.js';
//   const anim = await Yafa.open(bytes, { name: 'intro.yafa' });
//   const image = new ImageData(anim.frame(0), anim.width, anim.height);
//   anim.close();
import createYafaCore from './yafa-core.mjs';

let corePromise = null;

function core() {
  corePromise ??= createYafaCore({
    locateFile: (file) => (file.endsWith('.wasm') ? new URL('yafa.wasm', import.meta.url).href : file),
  });
  return corePromise;
}

function asBytes(bytes) {
  if (bytes instanceof Uint8Array) return bytes;
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  throw new TypeError('Yafa.open takes an ArrayBuffer or a Uint8Array');
}

function withString(m, text, use) {
  const size = m.lengthBytesUTF8(text) + 1;
  const at = m._malloc(size);
  try {
    m.stringToUTF8(text, at, size);
    return use(at);
  } finally {
    m._free(at);
  }
}

class Animation {
  #m;
  #session;

  constructor(m, session) {
    this.#m = m;
    this.#session = session;
    this.width = m._yafa_width(session);
    this.height = m._yafa_height(session);
    this.frameCount = m._yafa_frame_count(session);
    this.depth = m._yafa_depth(session);
    this.fileSize = m._yafa_file_size(session);
    this.format = m.UTF8ToString(m._yafa_format());
    this.delays = [];
    this.frames = [];
    for (let i = 0; i < this.frameCount; i++) {
      const delay = m._yafa_delay(session, i);
      const frame = { index: i, delay, storage: m.UTF8ToString(m._yafa_storage(session, i)) };
      const packer = m.UTF8ToString(m._yafa_packer(session, i));
      if (packer) frame.packer = packer;
      frame.offset = m._yafa_offset(session, i);
      frame.packedSize = m._yafa_packed_size(session, i);
      frame.unpackedSize = m._yafa_unpacked_size(session, i);
      frame.pastEnd = m._yafa_past_end(session, i) !== 0;
      this.delays.push(delay);
      this.frames.push(frame);
    }
    // As yafa info's "plays": the delays added up.
    this.duration = this.delays.reduce((sum, delay) => sum + Math.max(0, delay), 0);
    Object.freeze(this.delays);
    Object.freeze(this.frames);
  }

  // Frame index as RGBA bytes (width x height x 4, alpha 255), ready for
  // ImageData: a new array, or into when given (a Uint8ClampedArray of that
  // size, reused from frame to frame, which spares the browser a fresh block each time).
  frame(index, into) {
    if (this.#session === 0) throw new Error('yafa: the animation is closed');
    if (!Number.isInteger(index) || index < 0 || index >= this.frameCount) {
      throw new RangeError(`yafa: frame ${index} is not one of the frames 0 to ${this.frameCount - 1}`);
    }
    const size = this.width * this.height * 4;
    if (into !== undefined && !(into instanceof Uint8ClampedArray && into.length === size)) {
      throw new TypeError(`yafa: frame() fills a Uint8ClampedArray of ${size} bytes`);
    }
    const m = this.#m;
    const at = m._yafa_frame(this.#session, index);
    if (at === 0) throw new Error(m.UTF8ToString(m._yafa_error()));
    m._yafa_to_rgba(at, this.width * this.height);
    const pixels = new Uint8ClampedArray(m.HEAPU8.buffer, at, size);
    const rgba = into ? (into.set(pixels), into) : pixels.slice();
    m._yafa_free_frame(at);
    return rgba;
  }

  // The line yafa prints after "yafa: warning: " about frames first to last
  // that lie past the end of the file or failed in frame() so far, outcome
  // saying what became of the failed ones; '' when there are none.
  damage(first = 0, last = this.frameCount - 1, outcome = 'left out') {
    if (this.#session === 0) return '';
    const m = this.#m;
    return withString(m, outcome, (at) => m.UTF8ToString(m._yafa_damage(this.#session, first, last, at)));
  }

  close() {
    if (this.#session === 0) return;
    this.#m._yafa_close(this.#session);
    this.#session = 0;
  }
}

export const Yafa = {
  // Opens a YAFA file held in memory. name is what messages call it.
  // Throws an Error with the yafa tool's line when the file is refused.
  async open(bytes, { name = 'the file' } = {}) {
    const data = asBytes(bytes);
    const m = await core();
    const block = m._malloc(Math.max(data.length, 1));
    if (block === 0) throw new Error(`yafa: no memory for ${name} (${data.length} bytes)`);
    m.HEAPU8.set(data, block);
    const session = withString(m, String(name), (at) => m._yafa_open(block, data.length, at));
    if (session === 0) throw new Error(m.UTF8ToString(m._yafa_error()));
    return new Animation(m, session);
  },
};
