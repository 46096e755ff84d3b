// One animation played on one canvas, for the player page and the
// <yafa-player> element alike: the file goes to a decoder worker of its own,
// decoded frames come back and are shown at their own delays on an
// accumulated timeline.
//
// Events: 'progress' (reading the file: detail { loaded, total }), 'opened',
// 'refused' (detail { message }), 'position' (another frame is current),
// 'state' (play or pause), 'damage' (frames found damaged).
const LOOKAHEAD = 6;
// Further behind than this (a hidden tab, a long stall) the timeline starts
// again from now instead of racing through the frames missed.
const RESYNC_MS = 1000;
// What the page does with a frame that cannot be decoded, in the tool's
// sentence on damaged frames.
export const SKIPPED = 'skipped (the last good frame stays on screen)';

const workerUrl = new URL('decoder-worker.js', import.meta.url);

// A worker from this folder, also when the page that embeds the player is
// served from elsewhere (the folder then has to allow it, as for any module).
function startWorker() {
  if (workerUrl.origin === location.origin) return new Worker(workerUrl, { type: 'module' });
  const glue = new Blob([`import ${JSON.stringify(workerUrl.href)};`], { type: 'text/javascript' });
  return new Worker(URL.createObjectURL(glue), { type: 'module' });
}

// The whole stream into one buffer, telling how far it got.
export async function readStream(stream, total, onProgress) {
  const reader = stream.getReader();
  let bytes = new Uint8Array(total ?? 0);
  let at = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    if (at + value.length > bytes.length) {
      const larger = new Uint8Array(Math.max(at + value.length, bytes.length * 2));
      larger.set(bytes.subarray(0, at));
      bytes = larger;
    }
    bytes.set(value, at);
    at += value.length;
    onProgress(at, total ?? 0);
  }
  return at === bytes.length ? bytes.buffer : bytes.slice(0, at).buffer;
}

// The file at src, as a link or an element names it: { blob, name }, or an
// Error with the line to show. From this page's own site unless the other
// site allows it.
export async function fetchAnimation(src, base) {
  const url = new URL(src, base);
  const name = decodeURIComponent(url.pathname.split('/').pop() || src);
  let response;
  try {
    response = await fetch(url);
  } catch {
    throw new Error(`yafa: cannot fetch ${src}: the request was refused (another site that does not allow it, or no network)`);
  }
  if (!response.ok) {
    throw new Error(`yafa: cannot fetch ${src}: the server answered ${response.status}${response.statusText ? ` ${response.statusText}` : ''}`);
  }
  return { blob: await response.blob(), name };
}

export class Playback extends EventTarget {
  #canvas;
  #context;
  #worker = null;
  #fileId = 0;
  #frames = new Map(); // index -> { image } or { message }
  #requested = new Set();
  #due = 0; // when the current frame's delay ends, on the rAF clock
  #speed = 1;

  name = '';
  info = null;
  current = 0; // the frame the timeline stands on
  drawn = -1; // the frame whose pixels are on the canvas
  playing = false;
  loop = true;
  frameMessage = ''; // why the current frame is not on the canvas
  // Frames past the end of the file or that failed, and the tool's line on them.
  damaged = new Set();
  warning = '';
  // For tests and curious users: what was shown when, and frames skipped.
  stats = { presented: [], dropped: 0 };

  constructor(canvas) {
    super();
    this.#canvas = canvas;
    this.#context = canvas.getContext('2d');
  }

  get speed() { return this.#speed; }
  set speed(value) {
    const now = performance.now();
    if (this.playing) this.#due = now + (this.#due - now) * this.#speed / value;
    this.#speed = value;
  }

  #emit(type, detail) { this.dispatchEvent(new CustomEvent(type, { detail })); }

  #delay(index) { return this.info.delays[index] / this.#speed; }

  // Reads blob (a File, or a fetched body) and plays it. The worker of the
  // file before goes, and the memory it held with it.
  async open(blob, name) {
    const id = this.close();
    this.name = name;
    this.#emit('progress', { loaded: 0, total: blob.size });
    let bytes;
    try {
      bytes = await readStream(blob.stream(), blob.size, (loaded, total) => {
        if (id === this.#fileId) this.#emit('progress', { loaded, total });
      });
    } catch (error) {
      if (id === this.#fileId) this.#emit('refused', { message: `yafa: cannot read ${name}: ${error.message}` });
      return;
    }
    if (id !== this.#fileId) return; // another file came meanwhile
    this.#worker = startWorker();
    this.#worker.onmessage = ({ data }) => this.#reply(id, data);
    this.#worker.onerror = () => this.#emit('refused', { message: 'yafa: the decoder could not start in this browser' });
    this.#worker.postMessage({ type: 'open', name, bytes }, [bytes]);
  }

  // Stops and forgets the animation; returns the number the next file gets.
  close() {
    this.#worker?.terminate();
    this.#worker = null;
    this.info = null;
    this.#frames.clear();
    this.#requested.clear();
    this.current = 0;
    this.drawn = -1;
    this.playing = false;
    this.frameMessage = '';
    this.damaged = new Set();
    this.warning = '';
    this.stats.presented.length = 0;
    this.stats.dropped = 0;
    this.#context.clearRect(0, 0, this.#canvas.width, this.#canvas.height);
    return ++this.#fileId;
  }

  #reply(id, reply) {
    if (id !== this.#fileId) return;
    if (reply.type === 'refused') {
      this.#emit('refused', { message: reply.message });
    } else if (reply.type === 'opened') {
      this.info = reply.info;
      this.#canvas.width = Math.max(1, this.info.width);
      this.#canvas.height = Math.max(1, this.info.height);
      this.info.frames.forEach((f) => { if (f.pastEnd) this.damaged.add(f.index); });
      for (const index of this.info.failed) this.damaged.add(index);
      this.warning = reply.info.damage;
      this.current = 0;
      this.#emit('opened');
      if (this.damaged.size > 0) this.#emit('damage');
      this.#prefetch();
    } else if (reply.type === 'frame') {
      this.#requested.delete(reply.index);
      if (reply.pixels) {
        this.#frames.set(reply.index, { image: new ImageData(reply.pixels, this.info.width, this.info.height) });
      } else {
        this.#frames.set(reply.index, { message: reply.message });
        this.damaged.add(reply.index);
        this.warning = reply.damage;
        this.#emit('damage');
      }
      if (reply.index === this.current && this.drawn !== this.current) this.#present(performance.now());
    }
  }

  get playable() { return this.info !== null && this.info.frameCount > 0 && this.info.width > 0 && this.info.height > 0; }

  play() { this.#setPlaying(true); }
  pause() { this.#setPlaying(false); }
  toggle() { this.#setPlaying(!this.playing); }

  #setPlaying(on) {
    const was = this.playing;
    this.playing = on && this.playable;
    // Play at the end of an animation that does not loop starts it again.
    if (this.playing && !was && !this.loop && this.current === this.info.frameCount - 1) this.seek(0);
    if (this.playing && !was) {
      this.#due = performance.now() + this.#delay(this.current);
      requestAnimationFrame((now) => this.#tick(now));
    }
    if (was !== this.playing) this.#emit('state');
  }

  #next(index) {
    if (index + 1 < this.info.frameCount) return index + 1;
    return this.loop ? 0 : -1;
  }

  #request(index) {
    if (this.#frames.has(index) || this.#requested.has(index)) return;
    this.#requested.add(index);
    this.#worker.postMessage({ type: 'frame', index });
  }

  // Asks for the frames coming up and forgets those the timeline has left.
  #prefetch() {
    if (!this.playable) return;
    const keep = new Set([this.current]);
    this.#request(this.current);
    for (let i = 0, n = this.current; i < LOOKAHEAD; i++) {
      n = this.#next(n);
      if (n < 0 || keep.has(n)) break;
      keep.add(n);
      this.#request(n);
    }
    for (const [index, frame] of this.#frames) {
      if (keep.has(index) || index === this.drawn) continue;
      this.#frames.delete(index);
      // The canvas holds its own copy: the worker fills the array again.
      if (frame.image) this.#worker.postMessage({ type: 'recycle', buffer: frame.image.data.buffer }, [frame.image.data.buffer]);
    }
  }

  #present(now) {
    const frame = this.#frames.get(this.current);
    if (!frame) return;
    if (frame.image) {
      this.#context.putImageData(frame.image, 0, 0);
      this.drawn = this.current;
      this.frameMessage = '';
    } else {
      // The last good frame stays on the canvas.
      this.frameMessage = frame.message;
    }
    this.stats.presented.push({ index: this.current, time: now, ok: Boolean(frame.image) });
    if (this.stats.presented.length > 2000) this.stats.presented.splice(0, 1000);
    this.#emit('position');
  }

  #tick(now) {
    if (!this.playing) return;
    let advanced = 0;
    while (now >= this.#due && advanced < this.info.frameCount) {
      const n = this.#next(this.current);
      if (n < 0) {
        this.#setPlaying(false);
        break;
      }
      if (!this.#frames.has(n)) break; // not decoded yet: shown as soon as it is, the timeline goes on
      if (advanced > 0 && this.info.delays[this.current] > 0) this.stats.dropped++;
      this.current = n;
      this.#due += this.#delay(n);
      if (this.#due + RESYNC_MS < now) this.#due = now + this.#delay(n);
      advanced++;
    }
    if (advanced > 0) this.#present(now);
    this.#prefetch();
    if (this.playing) requestAnimationFrame((t) => this.#tick(t));
  }

  // Shows frame index at once (stepping, the slider); playing goes on from it.
  seek(index) {
    if (!this.playable) return;
    this.current = (index + this.info.frameCount) % this.info.frameCount;
    this.#due = performance.now() + this.#delay(this.current);
    this.#prefetch();
    this.#emit('position');
    this.#present(performance.now());
  }

  step(by) {
    this.pause();
    this.seek(this.current + by);
  }
}
