// <yafa-player>: a YAFA animation on any page, with one module and one tag.
//
//   <script type="module" src="yafa/yafa-player.js"></script>
//   <yafa-player src="intro.yafa" autoplay loop controls></yafa-player>
//
// Attributes: src (fetched like an image, from this site unless the other
// allows it), autoplay, loop, controls (play, step and a frame slider),
// zoom ("fit", the default, fills the element's width; a number such as 1
// or 2 shows that many screen pixels a pixel), speed (0.25 to 4).
// Properties and methods: play(), pause(), playing, currentFrame,
// frameCount, seek(index). Events: "load" once the animation plays, "error"
// (detail.message: the line yafa prints) when it cannot.
import { Playback, fetchAnimation } from './playback.js';

const STYLE = `
:host { display: inline-block; max-width: 100%; vertical-align: top; font: 14px system-ui, sans-serif; }
:host([hidden]) { display: none; }
.frame { max-width: 100%; }
canvas { display: block; width: 100%; height: auto; cursor: pointer; }
canvas.crisp { image-rendering: pixelated; image-rendering: crisp-edges; }
.controls { display: flex; align-items: center; gap: 6px; margin-top: 4px; }
[hidden] { display: none; }
button { min-width: 44px; min-height: 44px; font: inherit; padding: 0; }
button svg { width: 22px; height: 22px; fill: currentColor; vertical-align: middle; }
.paused .when-playing, :not(.paused) > .when-paused { display: none; }
input { flex: 1 1 auto; min-width: 4rem; height: 44px; margin: 0; }
output { font-variant-numeric: tabular-nums; min-width: 3ch; text-align: right; }
.message { margin: 4px 0 0; color: #c62828; overflow-wrap: anywhere; }
`;

const ICONS = {
  back: '<rect x="5" y="5" width="3" height="14"/><path d="M19 5v14L9 12z"/>',
  pause: '<rect x="6" y="5" width="4" height="14"/><rect x="14" y="5" width="4" height="14"/>',
  play: '<path d="M7 5v14l12-7z"/>',
  forward: '<path d="M5 5v14l10-7z"/><rect x="16" y="5" width="3" height="14"/>',
};
const icon = (name, extra = '') => `<svg viewBox="0 0 24 24" aria-hidden="true" ${extra}>${ICONS[name]}</svg>`;

class YafaPlayer extends HTMLElement {
  static observedAttributes = ['src', 'loop', 'zoom', 'speed', 'controls'];

  #playback;
  #parts;
  #loaded = '';

  constructor() {
    super();
    const root = this.attachShadow({ mode: 'open' });
    root.innerHTML = `<style>${STYLE}</style>
      <div class="frame" part="picture" hidden><canvas role="img" aria-label="Animation: click to play or pause"></canvas></div>
      <div class="controls" part="controls" hidden>
        <button type="button" class="back" aria-label="Step back one frame">${icon('back')}</button>
        <button type="button" class="play" aria-label="Pause">${icon('pause', 'class="when-playing"')}${icon('play', 'class="when-paused"')}</button>
        <button type="button" class="forward" aria-label="Step forward one frame">${icon('forward')}</button>
        <input type="range" min="0" max="0" value="0" step="1" aria-label="Frame">
        <output aria-live="off">0</output>
      </div>
      <p class="message" part="message" role="status" hidden></p>`;
    const $ = (selector) => root.querySelector(selector);
    this.#parts = { frame: $('.frame'), canvas: $('canvas'), controls: $('.controls'), play: $('.play'),
      back: $('.back'), forward: $('.forward'), position: $('input'), output: $('output'), message: $('.message') };
    const p = this.#parts;
    this.#playback = new Playback(p.canvas);
    const playback = this.#playback;
    playback.addEventListener('opened', () => {
      p.position.max = Math.max(0, playback.info.frameCount - 1);
      p.frame.hidden = false;
      this.#applyZoom();
      this.#say(playback.warning ? `yafa: warning: ${playback.warning}` : '');
      if (this.hasAttribute('autoplay')) playback.play();
      this.#update();
      this.dispatchEvent(new Event('load'));
    });
    playback.addEventListener('refused', ({ detail: { message } }) => this.#fail(message));
    playback.addEventListener('damage', () => this.#say(`yafa: warning: ${playback.warning}`));
    playback.addEventListener('position', () => this.#update());
    playback.addEventListener('state', () => this.#update());
    p.canvas.addEventListener('click', () => playback.toggle());
    p.canvas.addEventListener('dblclick', () => (document.fullscreenElement ? document.exitFullscreen() : this.requestFullscreen?.().catch(() => {})));
    p.play.addEventListener('click', () => playback.toggle());
    p.back.addEventListener('click', () => playback.step(-1));
    p.forward.addEventListener('click', () => playback.step(1));
    p.position.addEventListener('input', () => playback.seek(Number(p.position.value)));
  }

  connectedCallback() { this.#load(); }
  disconnectedCallback() { this.#playback.close(); this.#loaded = ''; }

  attributeChangedCallback(name) {
    if (name === 'src') this.#load();
    else if (name === 'loop') this.#playback.loop = this.hasAttribute('loop');
    else if (name === 'speed') this.#playback.speed = Math.min(4, Math.max(0.25, Number(this.getAttribute('speed')) || 1));
    else if (name === 'controls') this.#parts.controls.hidden = !this.hasAttribute('controls');
    else if (name === 'zoom') this.#applyZoom();
  }

  get playing() { return this.#playback.playing; }
  get currentFrame() { return this.#playback.current; }
  get frameCount() { return this.#playback.info?.frameCount ?? 0; }
  play() { this.#playback.play(); }
  pause() { this.#playback.pause(); }
  seek(index) { this.#playback.seek(index); }

  async #load() {
    const src = this.getAttribute('src');
    if (!this.isConnected || !src || src === this.#loaded) return;
    this.#loaded = src;
    this.#playback.loop = this.hasAttribute('loop');
    try {
      const { blob, name } = await fetchAnimation(src, document.baseURI);
      if (src === this.#loaded) this.#playback.open(blob, name);
    } catch (error) {
      if (src === this.#loaded) this.#fail(error.message);
    }
  }

  #fail(message) {
    this.#say(message);
    this.dispatchEvent(new CustomEvent('error', { detail: { message } }));
  }

  #say(text) {
    this.#parts.message.textContent = text;
    this.#parts.message.hidden = !text;
  }

  // "fit" fills the element's width; a number is screen pixels a pixel.
  #applyZoom() {
    const { info } = this.#playback;
    if (!info) return;
    const zoom = Number(this.getAttribute('zoom'));
    const fixed = zoom > 0 && Number.isFinite(zoom);
    this.#parts.frame.style.width = fixed ? `${info.width * zoom}px` : '100%';
    if (!fixed && !this.style.width) this.style.width = `${info.width}px`;
    this.#parts.canvas.classList.toggle('crisp', !fixed || zoom >= 1);
  }

  #update() {
    const { info, current, playing } = this.#playback;
    if (!info) return;
    const p = this.#parts;
    p.play.classList.toggle('paused', !playing);
    p.play.setAttribute('aria-label', playing ? 'Pause' : 'Play');
    p.position.value = current;
    p.output.value = current;
  }
}

if (!customElements.get('yafa-player')) customElements.define('yafa-player', YafaPlayer);
