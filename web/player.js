// The player page: the controls, the picture fitted to the window, the
// information panel and the damage found, around one Playback.
import { Playback, fetchAnimation } from './playback.js';

const $ = (id) => document.getElementById(id);
const ui = {
  file: $('file'), dropZone: $('drop-zone'), message: $('message'), player: $('player'), stage: $('stage'),
  screen: $('screen'), back: $('back'), play: $('play'), forward: $('forward'), controls: $('controls'),
  position: $('position'), positionText: $('position-text'), marks: $('marks'), loop: $('loop'), speed: $('speed'),
  zoomOut: $('zoom-out'), zoomIn: $('zoom-in'), zoomText: $('zoom-text'), zoomFit: $('zoom-fit'), zoomOne: $('zoom-one'),
  fullscreen: $('fullscreen'), save: $('save'), frameStatus: $('frame-status'), damage: $('damage'),
  loading: $('loading'), loadLabel: $('load-label'), loadProgress: $('load-progress'), loadText: $('load-text'),
  infoSummary: $('info-summary'), infoTable: $('info-table'),
  exportFormat: $('export-format'), exportFrom: $('export-from'), exportTo: $('export-to'), export: $('export'),
  exportProgress: $('export-progress'), exportStatus: $('export-status'),
};
const playback = new Playback(ui.screen);

const MAX_ZOOM = 16;
// Zooms below 1: the picture shrinks smoothly by these steps.
const FRACTIONS = [1 / 8, 1 / 4, 1 / 2, 3 / 4];
// What the picture keeps off the window's edges.
const MARGIN = 8;

let zoomChoice = 'fit'; // 'fit', or a zoom the user chose
let zoom = 1;
let rows = [];
let source = null; // the Blob now playing, for the export
let answered = 0; // files opened or refused so far
let exporter = null; // the export worker at work

// For tests and curious users.
window.yafaPlayer = {
  playback,
  get stats() { return playback.stats; },
  get current() { return playback.current; },
  get playing() { return playback.playing; },
  get zoom() { return zoom; },
  get answered() { return answered; },
};

function showMessage(text) {
  ui.message.textContent = text;
  ui.message.hidden = !text;
}

// The room the picture has: the stage's width, and the window's height
// less what lies above the stage and the controls below it.
function room() {
  const inFullscreen = document.fullscreenElement === ui.player;
  const top = inFullscreen ? 0 : ui.stage.getBoundingClientRect().top + window.scrollY;
  const below = ui.frameStatus.offsetHeight + ui.controls.offsetHeight + MARGIN * 2;
  const height = Math.max(window.innerHeight * 0.4, window.innerHeight - top - below);
  return { width: ui.stage.parentElement.clientWidth, height };
}

// Whole pixels when the picture fits at 1:1 or more, the largest fraction
// that fits when it does not.
function fitZoom() {
  const { width, height } = room();
  const scale = Math.min(width / Math.max(1, playback.info.width), height / Math.max(1, playback.info.height));
  return scale >= 1 ? Math.min(MAX_ZOOM, Math.floor(scale)) : scale;
}

function zoomLabel(z) {
  return z >= 1 ? `${z}×` : `${Math.round(z * 100)} %`;
}

function applyZoom() {
  if (!playback.playable) return;
  zoom = zoomChoice === 'fit' ? fitZoom() : zoomChoice;
  const { width, height } = playback.info;
  ui.screen.style.width = `${Math.max(1, Math.floor(width * zoom))}px`;
  ui.screen.style.height = `${Math.max(1, Math.floor(height * zoom))}px`;
  // Whole-number zooms keep pixels sharp; a picture made smaller is smoothed.
  ui.screen.classList.toggle('crisp', zoom >= 1);
  ui.stage.style.maxHeight = zoomChoice === 'fit' ? '' : `${Math.max(room().height, 200)}px`;
  ui.zoomText.value = zoomLabel(zoom);
  ui.zoomOut.disabled = zoom <= FRACTIONS[0];
  ui.zoomIn.disabled = zoom >= MAX_ZOOM;
  ui.zoomFit.setAttribute('aria-pressed', String(zoomChoice === 'fit'));
  ui.zoomOne.setAttribute('aria-pressed', String(zoomChoice === 1));
}

function setZoom(choice) {
  zoomChoice = choice;
  applyZoom();
}

function zoomIn() {
  setZoom(zoom < 1 ? FRACTIONS.find((f) => f > zoom + 1e-9) ?? 1 : Math.min(MAX_ZOOM, Math.floor(zoom) + 1));
}

function zoomOut() {
  const smaller = [...FRACTIONS].reverse().find((f) => f < zoom - 1e-9) ?? FRACTIONS[0];
  setZoom(zoom > 1 ? Math.ceil(zoom) - 1 : smaller);
}

function infoSummary() {
  const { info } = playback;
  // The lines yafa info prints above its table.
  return [['file', playback.name], ['width', info.width], ['height', info.height], ['frames', info.frameCount],
    ['depth', info.depth], ['format', info.format], ['size', `${info.fileSize} bytes`], ['plays', `${info.duration} ms`]];
}

function cell(row, text, note) {
  const td = row.insertCell();
  td.textContent = text;
  if (note) td.append(Object.assign(document.createElement('small'), { textContent: note }));
  return td;
}

function renderInfo() {
  ui.infoSummary.replaceChildren(...infoSummary().flatMap(([term, value]) => [
    Object.assign(document.createElement('dt'), { textContent: `${term}:` }),
    Object.assign(document.createElement('dd'), { textContent: value }),
  ]));
  const body = ui.infoTable.tBodies[0];
  body.replaceChildren();
  let packed = 0, unpacked = 0;
  rows = playback.info.frames.map((f) => {
    const row = body.insertRow();
    cell(row, f.index);
    cell(row, f.delay);
    cell(row, f.packer ? `${f.storage} ${f.packer}` : f.storage, f.pastEnd ? 'past the end of the file' : '');
    cell(row, f.packedSize);
    cell(row, f.unpackedSize);
    packed += f.packedSize;
    unpacked += f.unpackedSize;
    return row;
  });
  const foot = ui.infoTable.tFoot;
  foot.replaceChildren();
  const total = foot.insertRow();
  for (const text of ['total', '', '', packed, unpacked]) cell(total, text);
}

// The frames marked on the slider's track, runs of them as one mark.
function renderDamage() {
  const { info, damaged, warning } = playback;
  ui.damage.hidden = !warning;
  ui.damage.textContent = warning ? `yafa: warning: ${warning}` : '';
  const last = Math.max(1, info.frameCount - 1);
  const sorted = [...damaged].sort((a, b) => a - b);
  const marks = [];
  for (let i = 0; i < sorted.length;) {
    let j = i;
    while (j + 1 < sorted.length && sorted[j + 1] === sorted[j] + 1) j++;
    const mark = document.createElement('span');
    mark.style.left = `calc(${(sorted[i] / last) * 100}% - 1.5px)`;
    mark.style.width = `calc(${((sorted[j] - sorted[i]) / last) * 100}% + 3px)`;
    mark.dataset.frames = i === j ? String(sorted[i]) : `${sorted[i]}-${sorted[j]}`;
    marks.push(mark);
    i = j + 1;
  }
  ui.marks.replaceChildren(...marks);
  for (const index of damaged) rows[index]?.classList.add('damaged');
  updatePosition();
}

function updatePosition() {
  const { info, current, damaged } = playback;
  if (!info || info.frameCount === 0) return;
  // Frames are counted from 0, as yafa info counts them.
  ui.position.value = current;
  ui.positionText.value = `${current} · ${info.delays[current]} ms`;
  ui.position.setAttribute('aria-valuetext',
    `frame ${current} of 0 to ${info.frameCount - 1}${damaged.has(current) ? ', damaged' : ''}`);
  rows.forEach((row, i) => row.classList.toggle('current', i === current));
  ui.frameStatus.textContent = playback.frameMessage;
}

function updateState() {
  ui.play.classList.toggle('paused', !playback.playing);
  ui.play.setAttribute('aria-label', playback.playing ? 'Pause' : 'Play');
}

playback.addEventListener('progress', ({ detail: { loaded, total } }) => {
  ui.loading.hidden = false;
  ui.loadLabel.textContent = `Reading ${playback.name}`;
  ui.loadProgress.value = total > 0 ? loaded / total : 0;
  ui.loadText.value = `${(loaded / 1e6).toFixed(1)} of ${(total / 1e6).toFixed(1)} MB`;
});
playback.addEventListener('refused', ({ detail: { message } }) => {
  ui.loading.hidden = true;
  ui.player.hidden = true;
  showMessage(message);
  answered++;
});
playback.addEventListener('opened', () => {
  const { info } = playback;
  ui.loading.hidden = true;
  showMessage(playback.playable
    ? '' : `yafa: ${playback.name} has no pixels to show (${info.width} x ${info.height}, ${info.frameCount} frames)`);
  document.body.classList.add('has-file');
  ui.player.hidden = false;
  ui.position.max = Math.max(0, info.frameCount - 1);
  ui.exportFrom.max = ui.exportTo.max = ui.position.max;
  ui.exportFrom.value = 0;
  ui.exportTo.value = ui.position.max;
  renderInfo();
  renderDamage();
  applyZoom();
  updatePosition();
  playback.play();
  answered++;
});
playback.addEventListener('position', updatePosition);
playback.addEventListener('state', updateState);
playback.addEventListener('damage', renderDamage);

function openFile(blob, name) {
  stopExport('');
  source = blob;
  ui.frameStatus.textContent = '';
  ui.damage.hidden = true;
  ui.marks.replaceChildren();
  playback.open(blob, name);
}

// index.html?src=URL: the file at URL.
async function openLink(src) {
  try {
    const { blob, name } = await fetchAnimation(src, location.href);
    openFile(blob, name);
  } catch (error) {
    showMessage(error.message);
    answered++;
  }
}

function saveFrame() {
  if (playback.drawn < 0) return;
  const index = playback.drawn;
  ui.screen.toBlob((blob) => download(blob, `${baseName()}_frame_${String(index).padStart(5, '0')}.png`), 'image/png');
}

function baseName() {
  return playback.name.replace(/\.yafa$/i, '');
}

function download(blob, fileName) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = fileName;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

const EXPORTS = { apng: { suffix: 'png', type: 'image/png' }, gif: { suffix: 'gif', type: 'image/gif' } };

function stopExport(status) {
  exporter?.terminate();
  exporter = null;
  ui.export.textContent = 'Export';
  ui.exportProgress.hidden = true;
  ui.exportStatus.textContent = status;
}

// Frames from to to of the file playing, as the chosen format, encoded in a
// worker of its own while the animation plays on.
function exportAnimation() {
  if (exporter) {
    stopExport('Export cancelled.');
    return;
  }
  if (!playback.playable || !source) return;
  const last = playback.info.frameCount - 1;
  const clamp = (input) => Math.min(last, Math.max(0, Math.round(Number(input.value) || 0)));
  const first = clamp(ui.exportFrom), to = clamp(ui.exportTo);
  if (first > to) {
    ui.exportStatus.textContent = `yafa: frame ${first} comes after frame ${to}: choose the first frame, then the last`;
    return;
  }
  const format = EXPORTS[ui.exportFormat.value];
  const range = first === 0 && to === last ? '' : `_frames_${first}-${to}`;
  const fileName = `${baseName()}${range}.${format.suffix}`;
  exporter = new Worker(new URL('export-worker.js', import.meta.url), { type: 'module' });
  ui.export.textContent = 'Cancel export';
  ui.exportProgress.hidden = false;
  ui.exportProgress.value = 0;
  ui.exportStatus.textContent = `Exporting ${fileName}…`;
  exporter.onmessage = ({ data: reply }) => {
    if (reply.type === 'progress') {
      ui.exportProgress.value = reply.done / reply.total;
    } else if (reply.type === 'done') {
      download(new Blob([reply.bytes], { type: format.type }), fileName);
      const frames = `${reply.frames} frame${reply.frames === 1 ? '' : 's'}`;
      stopExport(`Saved ${fileName}: ${frames}, ${reply.bytes.length} bytes.${reply.warning ? ` yafa: warning: ${reply.warning}` : ''}`);
    } else {
      stopExport(reply.message);
    }
  };
  exporter.onerror = () => stopExport('yafa: the export could not start in this browser');
  exporter.postMessage({ blob: source, name: playback.name, format: ui.exportFormat.value, first, last: to, loop: ui.loop.checked });
}

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else ui.player.requestFullscreen?.().catch(() => {});
}

// The page runs: the note on how to serve it goes.
showMessage('');

// Offline use: a service worker keeps the page's files (over http and https only).
if ('serviceWorker' in navigator && location.protocol.startsWith('http')) {
  navigator.serviceWorker.register(new URL('sw.js', import.meta.url)).catch(() => {});
}

ui.file.addEventListener('change', () => {
  const file = ui.file.files[0];
  if (!file) return;
  openFile(file, file.name);
  // Choosing the same file again is a change too, and opens it afresh.
  ui.file.value = '';
});
ui.play.addEventListener('click', () => playback.toggle());
ui.screen.addEventListener('click', () => playback.toggle());
ui.screen.addEventListener('dblclick', toggleFullscreen);
ui.back.addEventListener('click', () => playback.step(-1));
ui.forward.addEventListener('click', () => playback.step(1));
ui.position.addEventListener('input', () => playback.seek(Number(ui.position.value)));
ui.loop.addEventListener('change', () => { playback.loop = ui.loop.checked; });
ui.speed.addEventListener('change', () => { playback.speed = Number(ui.speed.value); });
ui.zoomIn.addEventListener('click', zoomIn);
ui.zoomOut.addEventListener('click', zoomOut);
ui.zoomFit.addEventListener('click', () => setZoom('fit'));
ui.zoomOne.addEventListener('click', () => setZoom(1));
ui.fullscreen.addEventListener('click', toggleFullscreen);
ui.save.addEventListener('click', saveFrame);
ui.export.addEventListener('click', exportAnimation);
document.addEventListener('fullscreenchange', () => {
  ui.fullscreen.textContent = document.fullscreenElement ? 'Leave fullscreen' : 'Fullscreen';
  applyZoom();
});
// Resizing, turning a phone, the information panel opening: the fit follows.
window.addEventListener('resize', applyZoom);
new ResizeObserver(() => { if (zoomChoice === 'fit') applyZoom(); }).observe(ui.player);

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
  if (file) openFile(file, file.name);
});

// Shortcuts everywhere, except for keys the focused control handles itself.
document.addEventListener('keydown', (event) => {
  if (!playback.info || event.ctrlKey || event.metaKey || event.altKey) return;
  const target = event.target;
  const typing = target instanceof HTMLInputElement && target.type === 'number' || target instanceof HTMLSelectElement;
  const ownSpace = typing || target instanceof HTMLButtonElement || target instanceof HTMLInputElement && target.type !== 'range' ||
    target instanceof HTMLElement && target.tagName === 'SUMMARY';
  const ownArrows = target === ui.position || typing;
  if (event.key === ' ' && !ownSpace) playback.toggle();
  else if (event.key === 'ArrowRight' && !ownArrows) playback.step(1);
  else if (event.key === 'ArrowLeft' && !ownArrows) playback.step(-1);
  else if (typing) return;
  else if (event.key === '+' || event.key === '=') zoomIn();
  else if (event.key === '-' || event.key === '_') zoomOut();
  else if (event.key === '0') setZoom('fit');
  else if (event.key === '1') setZoom(1);
  else if (event.key === 'f' || event.key === 'F') toggleFullscreen();
  else return;
  event.preventDefault();
});

const src = new URLSearchParams(location.search).get('src');
if (src) openLink(src);
