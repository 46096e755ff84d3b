// The player page: the file goes to the decoder worker, decoded frames come
// back and are shown at their own delays on an accumulated timeline.
const $ = (id) => document.getElementById(id);
const ui = {
  file: $('file'), dropZone: $('drop-zone'), message: $('message'), player: $('player'),
  screen: $('screen'), back: $('back'), play: $('play'), forward: $('forward'),
  position: $('position'), positionText: $('position-text'), loop: $('loop'),
  zoomOut: $('zoom-out'), zoomIn: $('zoom-in'), zoomText: $('zoom-text'), save: $('save'),
  frameStatus: $('frame-status'), infoText: $('info-text'),
};
const context = ui.screen.getContext('2d');
const worker = new Worker(new URL('decoder-worker.js', import.meta.url), { type: 'module' });
worker.onerror = () => showMessage('yafa: the decoder could not start in this browser');

const LOOKAHEAD = 6;
const MAX_ZOOM = 16;
// Further behind than this (a hidden tab, a long stall) the timeline starts
// again from now instead of racing through the frames missed.
const RESYNC_MS = 1000;

let fileId = 0;
let name = '';
let info = null;
const frames = new Map(); // index -> { image } or { message }
const requested = new Set();
let current = 0;   // the frame the timeline stands on
let drawn = -1;    // the frame whose pixels are on the canvas
let playing = false;
let due = 0;       // when the current frame's delay ends, on the rAF clock
let zoom = 1;
let rowsOfInfo = [];

// For tests and curious users: what was shown when, and frames skipped.
const stats = { presented: [], dropped: 0 };
window.yafaPlayer = { stats, get current() { return current; }, get playing() { return playing; } };

function showMessage(text) {
  ui.message.textContent = text;
  ui.message.hidden = !text;
}

function pad(text, width, left = false) {
  text = String(text);
  return left ? text.padEnd(width) : text.padStart(width);
}

function infoLines() {
  const lines = [
    `file:    ${name}`, `width:   ${info.width}`, `height:  ${info.height}`,
    `frames:  ${info.frameCount}`, `depth:   ${info.depth}`, '',
    `${pad('frame', 6)} ${pad('delay ms', 9)}  ${pad('storage', 10, true)} ${pad('packed', 10)} ${pad('unpacked', 10)}`,
  ];
  let packed = 0, unpacked = 0;
  for (const f of info.frames) {
    const storage = f.packer ? `${f.storage} ${f.packer}` : f.storage;
    lines.push(`${pad(f.index, 6)} ${pad(f.delay, 9)}  ${pad(storage, 10, true)} ${pad(f.packedSize, 10)} ${pad(f.unpackedSize, 10)}`);
    packed += f.packedSize;
    unpacked += f.unpackedSize;
  }
  lines.push(`${pad('total', 6)} ${pad('', 9)}  ${pad('', 10, true)} ${pad(packed, 10)} ${pad(unpacked, 10)}`);
  return lines;
}

function renderInfo() {
  ui.infoText.replaceChildren();
  rowsOfInfo = [];
  infoLines().forEach((line, i) => {
    const row = document.createElement('span');
    row.textContent = line + '\n';
    ui.infoText.append(row);
    if (i >= 7 && i < 7 + info.frameCount) rowsOfInfo.push(row);
  });
}

function setZoom(z) {
  zoom = Math.min(MAX_ZOOM, Math.max(1, z));
  if (info) {
    ui.screen.style.width = `${info.width * zoom}px`;
    ui.screen.style.height = `${info.height * zoom}px`;
  }
  ui.zoomText.value = `${zoom}×`;
  ui.zoomOut.disabled = zoom === 1;
  ui.zoomIn.disabled = zoom === MAX_ZOOM;
}

function fitZoom() {
  const room = Math.min(ui.player.clientWidth || window.innerWidth, window.innerWidth - 32);
  return Math.max(1, Math.min(4, Math.floor(room / Math.max(1, info.width))));
}

function setPlaying(on) {
  playing = on && info !== null && info.frameCount > 0;
  // Play at the end of an animation that does not loop starts it again.
  if (playing && !ui.loop.checked && current === info.frameCount - 1) seek(0);
  ui.play.textContent = playing ? '❚❚' : '▶︎';
  ui.play.setAttribute('aria-label', playing ? 'Pause' : 'Play');
  if (playing) {
    due = performance.now() + info.delays[current];
    requestAnimationFrame(tick);
  }
}

function next(index) {
  if (index + 1 < info.frameCount) return index + 1;
  return ui.loop.checked ? 0 : -1;
}

function request(index) {
  if (frames.has(index) || requested.has(index)) return;
  requested.add(index);
  worker.postMessage({ type: 'frame', file: fileId, index });
}

// Asks for the frames coming up and forgets those the timeline has left.
function prefetch() {
  const keep = new Set([current]);
  request(current);
  for (let i = 0, n = current; i < LOOKAHEAD; i++) {
    n = next(n);
    if (n < 0 || keep.has(n)) break;
    keep.add(n);
    request(n);
  }
  for (const [index, frame] of frames) {
    if (keep.has(index) || index === drawn) continue;
    frames.delete(index);
    // The canvas holds its own copy: the worker fills the array again.
    if (frame.image) worker.postMessage({ type: 'recycle', buffer: frame.image.data.buffer }, [frame.image.data.buffer]);
  }
}

function updatePosition() {
  // Frames are counted from 0, as yafa info counts them.
  ui.position.value = current;
  ui.positionText.value = `frame ${current} · ${info.delays[current]} ms`;
  ui.position.setAttribute('aria-valuetext', `frame ${current} of 0 to ${info.frameCount - 1}`);
  rowsOfInfo.forEach((row, i) => row.classList.toggle('current', i === current));
}

function present(now) {
  const frame = frames.get(current);
  if (!frame) return;
  if (frame.image) {
    context.putImageData(frame.image, 0, 0);
    drawn = current;
    ui.frameStatus.textContent = '';
  } else {
    // The last good frame stays on the canvas.
    ui.frameStatus.textContent = frame.message;
  }
  stats.presented.push({ index: current, time: now, ok: Boolean(frame.image) });
  if (stats.presented.length > 2000) stats.presented.splice(0, 1000);
}

function tick(now) {
  if (!playing) return;
  let advanced = 0;
  while (now >= due && advanced < info.frameCount) {
    const n = next(current);
    if (n < 0) {
      setPlaying(false);
      break;
    }
    if (!frames.has(n)) break; // not decoded yet: shown as soon as it is, the timeline goes on
    if (advanced > 0 && info.delays[current] > 0) stats.dropped++;
    current = n;
    due += info.delays[current];
    if (due + RESYNC_MS < now) due = now + info.delays[current];
    advanced++;
  }
  if (advanced > 0) {
    present(now);
    updatePosition();
  }
  prefetch();
  if (playing) requestAnimationFrame(tick);
}

// Shows frame index at once (stepping, the slider); playing goes on from it.
function seek(index) {
  if (!info || info.frameCount === 0) return;
  current = (index + info.frameCount) % info.frameCount;
  due = performance.now() + info.delays[current];
  updatePosition();
  prefetch();
  present(performance.now());
}

function step(by) {
  setPlaying(false);
  seek(current + by);
}

worker.onmessage = ({ data: reply }) => {
  if (reply.file !== fileId) return;
  if (reply.type === 'refused') {
    ui.player.hidden = true;
    showMessage(reply.message);
  } else if (reply.type === 'opened') {
    info = reply.info;
    showMessage(info.frameCount > 0 && info.width > 0 && info.height > 0
      ? '' : `yafa: ${name} has no pixels to show (${info.width} x ${info.height}, ${info.frameCount} frames)`);
    ui.player.hidden = false;
    ui.screen.width = Math.max(1, info.width);
    ui.screen.height = Math.max(1, info.height);
    ui.position.max = Math.max(0, info.frameCount - 1);
    setZoom(fitZoom());
    renderInfo();
    current = 0;
    updatePosition();
    prefetch();
    setPlaying(true);
  } else if (reply.type === 'frame') {
    requested.delete(reply.index);
    frames.set(reply.index, reply.pixels
      ? { image: new ImageData(reply.pixels, info.width, info.height) } : { message: reply.message });
    if (reply.index === current && drawn !== current) present(performance.now());
  }
};

async function openFile(file) {
  fileId++;
  name = file.name;
  info = null;
  frames.clear();
  requested.clear();
  drawn = -1;
  playing = false;
  stats.presented.length = 0;
  stats.dropped = 0;
  ui.frameStatus.textContent = '';
  context.clearRect(0, 0, ui.screen.width, ui.screen.height);
  const bytes = await file.arrayBuffer();
  worker.postMessage({ type: 'open', file: fileId, name, bytes }, [bytes]);
}

function saveFrame() {
  if (drawn < 0) return;
  const index = drawn;
  ui.screen.toBlob((blob) => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = `${name.replace(/\.yafa$/i, '')}_frame_${String(index).padStart(5, '0')}.png`;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }, 'image/png');
}

// The page runs: the note on how to serve it goes.
showMessage('');

// Offline use: a service worker keeps the page's files (over http and https only).
if ('serviceWorker' in navigator && location.protocol.startsWith('http')) {
  navigator.serviceWorker.register(new URL('sw.js', import.meta.url)).catch(() => {});
}

ui.file.addEventListener('change', () => { if (ui.file.files[0]) openFile(ui.file.files[0]); });
ui.play.addEventListener('click', () => setPlaying(!playing));
ui.back.addEventListener('click', () => step(-1));
ui.forward.addEventListener('click', () => step(1));
ui.position.addEventListener('input', () => seek(Number(ui.position.value)));
ui.zoomIn.addEventListener('click', () => setZoom(zoom + 1));
ui.zoomOut.addEventListener('click', () => setZoom(zoom - 1));
ui.save.addEventListener('click', saveFrame);

for (const type of ['dragenter', 'dragover']) {
  document.addEventListener(type, (event) => {
    event.preventDefault();
    ui.dropZone.classList.add('dragging');
  });
}
document.addEventListener('dragleave', (event) => {
  if (event.relatedTarget === null) ui.dropZone.classList.remove('dragging');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  ui.dropZone.classList.remove('dragging');
  const file = event.dataTransfer?.files[0];
  if (file) openFile(file);
});

// Shortcuts everywhere, except for keys the focused control handles itself.
document.addEventListener('keydown', (event) => {
  if (!info || event.ctrlKey || event.metaKey || event.altKey) return;
  const target = event.target;
  const ownSpace = target instanceof HTMLButtonElement || target instanceof HTMLInputElement && target.type !== 'range' ||
    target instanceof HTMLElement && target.tagName === 'SUMMARY';
  const ownArrows = target === ui.position;
  if (event.key === ' ' && !ownSpace) setPlaying(!playing);
  else if (event.key === 'ArrowRight' && !ownArrows) step(1);
  else if (event.key === 'ArrowLeft' && !ownArrows) step(-1);
  else if (event.key === '+' || event.key === '=') setZoom(zoom + 1);
  else if (event.key === '-' || event.key === '_') setZoom(zoom - 1);
  else return;
  event.preventDefault();
});
