// The player page as a user meets it: files through the file input, the
// canvas read back every display refresh, the keyboard.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, rmSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { check, tool } from './browser.mjs';

const pause = (ms) => new Promise((done) => setTimeout(done, ms));

// In the page: a hash of every frame, decoded by the module itself, and a
// sampler that records the canvas's hash at every display refresh.
async function installProbes(page, name) {
  await page.evaluate(async (name) => {
    const fnv = (bytes) => {
      const words = new Uint32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength >> 2);
      let h = 0x811c9dc5;
      for (let i = 0; i < words.length; i++) h = Math.imul(h ^ words[i], 16777619) >>> 0;
      return h;
    };
    const { Yafa } = await import('/yafa.js');
    const anim = await Yafa.open(await (await fetch(`/work/${name}`)).arrayBuffer());
    const hashes = new Map();
    for (let i = 0; i < anim.frameCount; i++) {
      try {
        hashes.set(fnv(anim.frame(i)), i);
      } catch {
        // A frame the plug-in cannot decode is never on the canvas.
      }
    }
    anim.close();
    const canvas = document.getElementById('screen');
    const context = canvas.getContext('2d');
    window.probe = {
      samples: [],
      sampling: false,
      shown: () => hashes.get(fnv(context.getImageData(0, 0, canvas.width, canvas.height).data)) ?? -1,
      sample(ms) {
        this.samples = [];
        const end = performance.now() + ms;
        return new Promise((done) => {
          const tick = (now) => {
            this.samples.push({ time: now, index: this.shown() });
            if (now < end) requestAnimationFrame(tick);
            else done(this.samples);
          };
          requestAnimationFrame(tick);
        });
      },
    };
  }, name);
}

async function openThroughInput(page, work, name) {
  const input = await page.$('#file');
  await input.uploadFile(join(work, name));
}

// Opens name through the file input and waits until the page has opened or refused it.
async function openAndWait(page, work, name) {
  const before = await page.evaluate(() => window.yafaPlayer.answered);
  await openThroughInput(page, work, name);
  await page.waitForFunction((before) => window.yafaPlayer.answered > before, { timeout: 10000 }, before);
}

const VIEWPORTS = [{ width: 1280, height: 800, name: 'desktop' }, { width: 390, height: 844, name: 'phone' }];

async function pageAt(browser, base, viewport, query = '') {
  const page = await browser.newPage();
  page.on('pageerror', (error) => console.log(`page error: ${error.message}`));
  await page.setViewport({ width: viewport.width, height: viewport.height });
  await page.goto(`${base}/index.html${query}`);
  return page;
}

// Where the canvas is drawn, the window's size and how far the page scrolls sideways.
function layout(page) {
  return page.evaluate(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height,
      innerWidth, innerHeight, scrollWidth: document.documentElement.scrollWidth, zoom: window.yafaPlayer.zoom };
  });
}

function fitsInside(box) {
  return box.left >= 0 && box.top >= 0 && box.right <= box.innerWidth && box.bottom <= box.innerHeight &&
    box.scrollWidth <= box.innerWidth && box.width > 0;
}

// A Python with Pillow, the independent decoder of the exports: Debian's
// python3-pil (a python3 of another install may lack it).
function pillow() {
  for (const python of ['/usr/bin/python3', 'python3']) {
    if (spawnSync(python, ['-c', 'import PIL'], { stdio: 'ignore' }).status === 0) return python;
  }
  throw new Error('no python3 with Pillow: apt-get install python3-pil');
}

// The timelines of a and b as Pillow shows them (see animation_frames.py).
function decodeBoth(a, b) {
  const script = join(dirname(fileURLToPath(import.meta.url)), 'animation_frames.py');
  const run = spawnSync(pillow(), [script, a, b]);
  check(run.status === 0, `animation_frames.py: ${run.stderr}`);
  return JSON.parse(run.stdout.toString());
}

async function downloadsInto(page, dir) {
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
}

// Waits until the browser has finished writing file.
async function downloaded(file) {
  for (let i = 0; i < 200; i++) {
    if (existsSync(file) && statSync(file).size > 0 && !readdirSync(dirname(file)).some((f) => f.endsWith('.crdownload'))) return file;
    await pause(50);
  }
  throw new Error(`${file} was never saved`);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

export async function pageSuite({ browser, server, base, work, options, test }) {
  const page = await browser.newPage();
  page.on('pageerror', (error) => console.log(`page error: ${error.message}`));
  await page.setViewport({ width: 1100, height: 1000 });
  await page.goto(`${base}/index.html`);
  const info = JSON.parse(tool(options, work, ['info', 'sample-stored.yafa', '--json']).out);

  await test('page: the sample plays its frames in order, changing at their delays', async () => {
    await installProbes(page, 'sample-stored.yafa');
    await openThroughInput(page, work, 'sample-stored.yafa');
    // Frame 0 lasts 1 s, frames 1 to 22 80 ms each.
    const samples = await page.evaluate(() => window.probe.sample(3000));
    const refresh = median(samples.slice(1).map((s, i) => s.time - samples[i].time));
    const changes = samples.filter((s, i) => i === 0 || s.index !== samples[i - 1].index);
    const known = changes.filter((c) => c.index >= 0);
    check(known.length === changes.length - (changes[0].index < 0 ? 1 : 0), 'the canvas showed pixels of no frame');
    check(known.length >= 20, `only ${known.length} frames shown in 3 s`);
    known.forEach((c, k) => check(c.index === k, `the ${k}th frame shown is frame ${c.index}`));
    const start = (k) => info.delays.slice(0, k).reduce((a, b) => a + b, 0);
    for (let k = 2; k < known.length; k++) {
      const late = known[k].time - known[1].time - (start(k) - start(1));
      check(Math.abs(late) <= refresh + 2, `frame ${k} came ${late.toFixed(1)} ms off its time (a refresh is ${refresh.toFixed(1)} ms)`);
    }
  });

  await test('page: keyboard pauses, steps and zooms', async () => {
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('Space');
    const paused = await page.evaluate(() => ({ playing: window.yafaPlayer.playing, label: document.getElementById('play').getAttribute('aria-label') }));
    check(!paused.playing && paused.label === 'Play', `after Space: ${JSON.stringify(paused)}`);
    const at = await page.evaluate(() => window.probe.shown());
    await pause(400);
    check(await page.evaluate(() => window.probe.shown()) === at, 'the frame changed while paused');
    const shownAfter = async (key, want) => {
      await page.keyboard.press(key);
      // The worker decodes the frame stepped to; a wrong one shows as a timeout.
      await page.waitForFunction((want) => window.probe.shown() === want, { timeout: 3000 }, want).catch(() => {});
      return page.evaluate(() => ({ shown: window.probe.shown(), slider: Number(document.getElementById('position').value) }));
    };
    // Steps wrap around at either end.
    const n = info.frameCount;
    const ahead = (at + 1) % n, behind = (at + n - 1) % n;
    let got = await shownAfter('ArrowRight', ahead);
    check(got.shown === ahead && got.slider === ahead, `ArrowRight from ${at}: ${JSON.stringify(got)}`);
    await shownAfter('ArrowLeft', at);
    got = await shownAfter('ArrowLeft', behind);
    check(got.shown === behind && got.slider === behind, `ArrowLeft twice from ${ahead}: ${JSON.stringify(got)}`);
    const width = () => page.evaluate(() => document.getElementById('screen').getBoundingClientRect().width);
    const before = await width();
    await page.keyboard.press('+');
    const wider = await width();
    await page.keyboard.press('-');
    const back = await width();
    check(wider === before + info.width && back === before, `zoom widths ${before}, ${wider}, ${back}`);
    await page.keyboard.press('Space');
    check(await page.evaluate(() => window.yafaPlayer.playing), 'Space did not play again');
  });

  await test('page: every control is reached by Tab, named, and shows its focus', async () => {
    await page.keyboard.press('+');
    await page.evaluate(() => document.activeElement?.blur());
    const reached = [];
    for (let i = 0; i < 24; i++) {
      await page.keyboard.press('Tab');
      reached.push(await page.evaluate(() => {
        const el = document.activeElement;
        const name = el.getAttribute('aria-label') || [...(el.labels ?? [])].map((l) => l.textContent).join(' ') || el.textContent;
        const style = getComputedStyle(el.closest('label.file-button') ?? el);
        return { id: el.id || el.tagName, name: name.trim(), outline: style.outlineStyle !== 'none' && style.outlineWidth !== '0px' };
      }));
    }
    const ids = new Set(reached.map((r) => r.id));
    for (const id of ['file', 'back', 'play', 'forward', 'position', 'loop', 'speed', 'zoom-out', 'zoom-in', 'zoom-fit',
      'zoom-one', 'fullscreen', 'save', 'SUMMARY']) {
      check(ids.has(id), `Tab never reaches ${id} (reached ${[...ids].join(', ')})`);
    }
    for (const r of reached.filter((r) => r.id !== 'BODY')) check(r.name && r.outline, `${r.id}: name "${r.name}", focus outline ${r.outline}`);
  });

  await test('page: a 640 x 480 animation plays without dropped frames at its delays', async () => {
    await openThroughInput(page, work, 'corpus-chunky8_640x480_fast.yafa');
    await pause(3000);
    const stats = await page.evaluate(() => window.yafaPlayer.stats);
    const shown = stats.presented.filter((p) => p.ok);
    check(stats.dropped === 0, `${stats.dropped} frames dropped`);
    check(shown.length >= 60, `only ${shown.length} frames shown in 3 s`);
    const refresh = 1000 / 60;
    for (let k = 1; k < shown.length; k++) {
      check(shown[k].index === (shown[k - 1].index + 1) % 16, `frame ${shown[k].index} followed frame ${shown[k - 1].index}`);
      // 40 ms each, on a timeline that started with frame 0.
      const late = shown[k].time - shown[1].time - 40 * (k - 1);
      check(Math.abs(late) <= refresh + 2, `frame change ${k} came ${late.toFixed(1)} ms off its time`);
    }
    // Without Loop it stops on its last frame.
    await page.click('#loop');
    await page.waitForFunction(() => !window.yafaPlayer.playing, { timeout: 3000 });
    check(await page.evaluate(() => window.yafaPlayer.current) === 15, 'did not stop on the last frame');
    await page.click('#loop');
  });

  await test('page: a frame that fails keeps the last good frame and says why', async () => {
    await installProbes(page, 'damaged-frame.yafa');
    await openThroughInput(page, work, 'damaged-frame.yafa');
    await page.waitForFunction(() => document.getElementById('frame-status').textContent !== '', { timeout: 5000 });
    const got = await page.evaluate(() => ({ status: document.getElementById('frame-status').textContent, shown: window.probe.shown() }));
    const line = tool(options, work, ['export', 'damaged-frame.yafa', '-o', join(work, 'frame.png'), '--frames', '3']).err;
    check(got.status === line, `"${got.status}", the tool says "${line}"`);
    check(got.shown === 2, `frame ${got.shown} on the canvas, not the last good frame 2`);
  });

  await test('page: a file it cannot play gets the tool\'s message', async () => {
    await openThroughInput(page, work, 'refused-ilbm.yafa');
    await page.waitForFunction(() => !document.getElementById('message').hidden, { timeout: 5000 });
    const got = await page.evaluate(() => ({ message: document.getElementById('message').textContent, hidden: document.getElementById('player').hidden }));
    const line = tool(options, work, ['info', 'refused-ilbm.yafa']).err;
    check(got.message === line && got.hidden, `${JSON.stringify(got)}, the tool says "${line}"`);
  });

  await test('page: a dropped file plays, and the frame on screen saves as PNG', async () => {
    await installProbes(page, 'sample-nuke.yafa');
    await page.evaluate(async () => {
      const file = new File([await (await fetch('/work/sample-nuke.yafa')).blob()], 'sample-nuke.yafa');
      const dataTransfer = new DataTransfer();
      dataTransfer.items.add(file);
      document.getElementById('drop-zone').dispatchEvent(new DragEvent('drop', { dataTransfer, bubbles: true, cancelable: true }));
    });
    await page.waitForFunction(() => window.yafaPlayer.current >= 2, { timeout: 5000 });
    check((await page.$eval('#info-summary', (el) => el.textContent)).startsWith('file:sample-nuke.yafa'), 'the info panel names another file');
    await page.keyboard.press('Space');
    const cdp = await page.createCDPSession();
    const downloads = join(work, 'downloads');
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    const shown = await page.evaluate(() => window.probe.shown());
    await page.click('#save');
    const png = `sample-nuke_frame_${String(shown).padStart(5, '0')}.png`;
    await page.waitForFunction(async (png) => (await fetch(`/work/downloads/${png}`, { method: 'HEAD' })).ok, { timeout: 5000 }, png);
    const same = await page.evaluate(async (png) => {
      const image = await createImageBitmap(await (await fetch(`/work/downloads/${png}`)).blob());
      const canvas = new OffscreenCanvas(image.width, image.height);
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      const onScreen = document.getElementById('screen');
      const a = context.getImageData(0, 0, image.width, image.height).data;
      const b = onScreen.getContext('2d').getImageData(0, 0, onScreen.width, onScreen.height).data;
      return a.length === b.length && a.every((v, i) => v === b[i]);
    }, png);
    check(same, `${png} is not the frame on screen`);
    await page.keyboard.press('Space');
  });

  for (const viewport of VIEWPORTS) {
    await test(`page: at ${viewport.width} x ${viewport.height} the picture fits the window, whole pixels above 1x`, async () => {
      const at = await pageAt(browser, base, viewport);
      for (const name of ['sample-stored.yafa', 'size-320x240.yafa', 'size-800x600.yafa', 'size-1920x1080.yafa']) {
        await openAndWait(at, work, name);
        const box = await layout(at);
        check(fitsInside(box), `${name}: ${JSON.stringify(box)}`);
        check(box.zoom < 1 || Number.isInteger(box.zoom), `${name}: zoom ${box.zoom} above 1 is not whole`);
        const { width } = JSON.parse(tool(options, work, ['info', name, '--json']).out);
        check(Math.abs(box.width - Math.floor(width * box.zoom)) < 1, `${name}: ${box.width} px wide at zoom ${box.zoom}`);
        check(box.zoom >= 1 || box.width >= box.innerWidth - 48 || box.bottom >= box.innerHeight - 300,
          `${name}: zoom ${box.zoom} leaves room unused: ${JSON.stringify(box)}`);
      }
      // 1:1 shows one pixel a pixel, Fit brings it back; so do the keys 1 and 0.
      await at.click('#zoom-one');
      check((await layout(at)).width === 1920, '1:1 does not show 1920 pixels');
      await at.click('#zoom-fit');
      check(fitsInside(await layout(at)), 'Fit does not fit again');
      await at.evaluate(() => document.activeElement?.blur());
      await at.keyboard.press('1');
      check((await layout(at)).width === 1920, 'the key 1 does not show 1920 pixels');
      await at.keyboard.press('0');
      check(fitsInside(await layout(at)), 'the key 0 does not fit again');
      // Turned sideways: the fit follows.
      await at.setViewport({ width: viewport.height, height: viewport.width });
      await at.waitForFunction(() => window.innerWidth > 0);
      await pause(200);
      const turned = await layout(at);
      check(fitsInside(turned), `turned: ${JSON.stringify(turned)}`);
      await at.close();
    });
  }

  await test('page: a file cut short is named as yafa export names it, and the slider marks its frames', async () => {
    const at = await pageAt(browser, base, VIEWPORTS[0]);
    await openAndWait(at, work, 'truncated.yafa');
    const got = await at.evaluate(() => ({ damage: document.getElementById('damage').textContent,
      marks: [...document.querySelectorAll('#marks span')].map((m) => m.dataset.frames),
      hidden: document.getElementById('damage').hidden }));
    const line = tool(options, work, ['export', 'truncated.yafa', '-o', join(work, 'truncated.gif')]).err
      .replace('shown black', 'skipped (the last good frame stays on screen)');
    check(!got.hidden && got.damage === line, `"${got.damage}", the tool says "${line}"`);
    check(JSON.stringify(got.marks) === '["15-23"]', `slider marks ${JSON.stringify(got.marks)}`);
    if (options.screenshot) await at.screenshot({ path: join(dirname(options.screenshot), 'page-desktop-damaged.png') });
    await at.close();
  });

  await test('page: a frame that fails is named in the warning and marked on the slider', async () => {
    const at = await pageAt(browser, base, VIEWPORTS[1]);
    await openAndWait(at, work, 'damaged-frame.yafa');
    // Frames 4 on are deltas on frame 3: once they have come round, the line is whole.
    await at.waitForFunction(() => document.getElementById('damage').textContent.includes('frames 3-23'), { timeout: 8000 }).catch(() => {});
    const got = await at.evaluate(() => ({ damage: document.getElementById('damage').textContent,
      marks: [...document.querySelectorAll('#marks span')].map((m) => m.dataset.frames) }));
    const line = tool(options, work, ['export', 'damaged-frame.yafa', '-o', join(work, 'damaged.gif')]).err
      .replace('shown black', 'skipped (the last good frame stays on screen)');
    check(got.damage === line, `"${got.damage}", the tool says "${line}"`);
    check(JSON.stringify(got.marks) === '["3-23"]', `slider marks ${JSON.stringify(got.marks)}`);
    if (options.screenshot) await at.screenshot({ path: join(dirname(options.screenshot), 'page-phone-damaged.png') });
    await at.close();
  });

  await test('page: on a phone every control is a touch target, nothing scrolls sideways, nothing shifts', async () => {
    const at = await pageAt(browser, base, VIEWPORTS[1]);
    if (options.screenshot) await at.screenshot({ path: join(dirname(options.screenshot), 'page-phone-empty.png') });
    await openAndWait(at, work, 'sample-rake.yafa');
    const controls = () => at.evaluate(() => [...document.querySelectorAll('button, select, input, label.check, label.file-button, summary')]
      .filter((el) => el.offsetParent !== null && getComputedStyle(el).opacity !== '0' && !(el instanceof HTMLInputElement && el.type === 'checkbox'))
      .map((el) => { const r = el.getBoundingClientRect(); return { id: el.id || el.tagName, x: r.x, y: r.y, w: r.width, h: r.height }; }));
    const playing = await controls();
    for (const c of playing) check(c.w >= 44 && c.h >= 44, `${c.id} is ${c.w} x ${c.h} px`);
    const row = await at.evaluate(() => {
      const centre = (el) => { const r = el.getBoundingClientRect(); return r.top + r.height / 2; };
      return [centre(document.querySelector('label[for=position]')), centre(document.getElementById('position')),
        centre(document.getElementById('position-text'))];
    });
    check(Math.max(...row) - Math.min(...row) < 4, `label, slider and frame number on different rows: ${row}`);
    const sideways = await at.evaluate(() => ({ page: document.documentElement.scrollWidth, width: innerWidth,
      table: document.getElementById('info-table').getBoundingClientRect().right }));
    check(sideways.page <= sideways.width && sideways.table <= sideways.width, `sideways: ${JSON.stringify(sideways)}`);
    await at.click('#play');
    check(!(await at.evaluate(() => window.yafaPlayer.playing)), 'the play button did not pause');
    const paused = await controls();
    check(JSON.stringify(paused) === JSON.stringify(playing), 'controls moved between play and pause');
    const labels = await at.evaluate(() => ['back', 'forward'].map((id) => document.getElementById(id).getAttribute('aria-label')));
    check(labels[0] === 'Step back one frame' && labels[1] === 'Step forward one frame', `step buttons: ${labels}`);
    const info = JSON.parse(tool(options, work, ['info', 'sample-rake.yafa', '--json']).out);
    const summary = await at.$eval('#info-summary', (el) => el.textContent);
    check(summary.includes(`size:${info.fileSize} bytes`) && summary.includes(`plays:${info.duration} ms`),
      `the information panel says "${summary}", yafa info ${info.fileSize} bytes, ${info.duration} ms`);
    await at.click('#play');
    if (options.screenshot) {
      await at.waitForFunction(() => window.yafaPlayer.current >= 4, { timeout: 5000 });
      await at.screenshot({ path: join(dirname(options.screenshot), 'page-phone-playing.png') });
    }
    await at.close();
  });

  await test('page: a click on the picture pauses and plays, speed scales the delays, F goes fullscreen', async () => {
    const at = await pageAt(browser, base, VIEWPORTS[0]);
    if (options.screenshot) await at.screenshot({ path: join(dirname(options.screenshot), 'page-desktop-empty.png') });
    await openAndWait(at, work, 'corpus-chunky8_640x480_fast.yafa');
    await at.click('#screen');
    check(!(await at.evaluate(() => window.yafaPlayer.playing)), 'a click on the picture did not pause');
    await at.click('#screen');
    check(await at.evaluate(() => window.yafaPlayer.playing), 'a second click did not play');
    await at.select('#speed', '2');
    await pause(1000);
    let shown = (await at.evaluate(() => window.yafaPlayer.stats.presented.filter((p) => p.ok))).slice(-12);
    const gaps = shown.slice(2).map((p, i) => p.time - shown[i + 1].time);
    check(Math.abs(median(gaps) - 20) < 5, `at 2x the 40 ms frames change every ${median(gaps)} ms`);
    await at.select('#speed', '1');
    if (options.screenshot) await at.screenshot({ path: join(dirname(options.screenshot), 'page-desktop-playing.png') });
    await at.keyboard.press('f');
    await at.waitForFunction(() => document.fullscreenElement?.id === 'player', { timeout: 3000 });
    check(fitsInside(await layout(at)), 'the picture does not fit the screen in fullscreen');
    await at.keyboard.press('f');
    await at.waitForFunction(() => document.fullscreenElement === null, { timeout: 3000 });
    // The button and a double-click do the same.
    await at.click('#fullscreen');
    await at.waitForFunction(() => document.fullscreenElement?.id === 'player', { timeout: 3000 });
    await at.click('#fullscreen');
    await at.waitForFunction(() => document.fullscreenElement === null, { timeout: 3000 });
    await at.click('#screen', { count: 2 });
    await at.waitForFunction(() => document.fullscreenElement?.id === 'player', { timeout: 3000 });
    await at.keyboard.press('Escape');
    await at.close();
  });

  await test('page: choosing the same file again opens it afresh', async () => {
    const at = await pageAt(browser, base, VIEWPORTS[0]);
    await openAndWait(at, work, 'sample-s404.yafa');
    await at.waitForFunction(() => window.yafaPlayer.current >= 3, { timeout: 5000 });
    await at.click('#play');
    await openAndWait(at, work, 'sample-s404.yafa');
    const got = await at.evaluate(() => ({ playing: window.yafaPlayer.playing, current: window.yafaPlayer.current }));
    check(got.playing && got.current < 3, `after choosing it again: ${JSON.stringify(got)}`);
    await at.close();
  });

  await test('page: ?src= plays a file served beside it and names one that is missing', async () => {
    const at = await pageAt(browser, base, VIEWPORTS[0], '?src=/work/sample-fast.yafa');
    await at.waitForFunction(() => window.yafaPlayer.current >= 2, { timeout: 5000 });
    check((await at.$eval('#info-summary', (el) => el.textContent)).startsWith('file:sample-fast.yafa'), 'the info panel names another file');
    await at.goto(`${base}/index.html?src=/work/missing.yafa`);
    await at.waitForFunction(() => window.yafaPlayer.answered > 0, { timeout: 5000 });
    const message = await at.$eval('#message', (el) => el.textContent);
    check(message === 'yafa: cannot fetch /work/missing.yafa: the server answered 404 Not Found', `"${message}"`);
    await at.close();
  });

  await test('page: an empty file and a PNG named .yafa are called what they are', async () => {
    const at = await pageAt(browser, base, VIEWPORTS[1]);
    for (const [name, want] of [['refused-empty.yafa', 'yafa: refused-empty.yafa is empty (0 bytes)'],
      ['refused-png.yafa', 'yafa: refused-png.yafa is a PNG image, not a YAFA animation']]) {
      await openAndWait(at, work, name);
      const message = await at.$eval('#message', (el) => el.textContent);
      check(message === want, `"${message}", not "${want}"`);
    }
    await at.close();
  });

  // Each export beside yafa export's own: the animated PNG against its
  // lossless WebP (both to the millisecond), the GIF against its GIF; exact
  // but for the quantised colours of frames of more than 256 colours.
  const EXPORTS = [
    { name: 'sample-stored.yafa', format: 'apng', against: 'webp', exact: true },
    { name: 'sample-stored.yafa', format: 'gif', against: 'gif', exact: true },
    { name: 'sample-stored.yafa', format: 'gif', against: 'gif', exact: true, frames: [5, 12] },
    { name: 'corpus-rgb24_320x200_s404.yafa', format: 'apng', against: 'webp', exact: true },
    { name: 'corpus-rgb24_320x200_s404.yafa', format: 'gif', against: 'gif', exact: false },
    { name: 'corpus-ham6_320x256_delta.yafa', format: 'apng', against: 'webp', exact: true },
    { name: 'damaged-frame.yafa', format: 'gif', against: 'gif', exact: true },
    { name: 'planar-frame-palettes.yafa', format: 'apng', against: 'webp', exact: true },
  ];
  await test('page: a 200 MB file shows its progress, and its memory goes when another replaces it', async () => {
    const large = join(work, 'large', 'large-1920x1080.yafa');
    mkdirSync(dirname(large), { recursive: true });
    execFileSync(options.fixtures, ['large', large]);
    const at = await pageAt(browser, base, VIEWPORTS[0]);
    await at.evaluate(() => {
      window.seen = [];
      const bar = document.getElementById('load-progress');
      new MutationObserver(() => window.seen.push(bar.value)).observe(document.getElementById('load-text'),
        { childList: true, characterData: true, subtree: true });
    });
    const before = await at.evaluate(() => window.yafaPlayer.answered);
    const start = Date.now();
    await (await at.$('#file')).uploadFile(large);
    await at.waitForFunction((before) => window.yafaPlayer.answered > before, { timeout: 30000 }, before);
    console.log(`     ${statSync(large).size} bytes read and opened in ${Date.now() - start} ms`);
    const seen = await at.evaluate(() => window.seen);
    const between = new Set(seen.filter((v) => v > 0 && v < 1));
    check(between.size >= 2, `the progress bar showed ${JSON.stringify([...between].slice(0, 5))} while reading`);
    check(await at.evaluate(() => document.getElementById('loading').hidden), 'the progress bar stays once the file plays');
    await at.waitForFunction(() => window.yafaPlayer.current >= 1, { timeout: 10000 });
    // The wasm memory a file needed is never given back while its worker lives.
    const decoding = at.workers();
    check(decoding.length === 1, `${decoding.length} workers decode the large file`);
    await openAndWait(at, work, 'sample-stored.yafa');
    for (let i = 0; i < 60 && at.workers().includes(decoding[0]); i++) await pause(50);
    const workers = at.workers();
    const { JSHeapUsedSize } = await at.metrics();
    check(workers.length === 1 && workers[0] !== decoding[0], 'the large file\'s worker still runs');
    check(JSHeapUsedSize < 32e6, `the page holds ${(JSHeapUsedSize / 1e6).toFixed(0)} MB of script memory`);
    rmSync(dirname(large), { recursive: true, force: true });
    await at.close();
  });

  await test('page: exports decode, with an independent decoder, to the frames and times of yafa export', async () => {
    const at = await pageAt(browser, base, VIEWPORTS[0]);
    const downloads = join(work, 'exports');
    await downloadsInto(at, downloads);
    const sizes = [];
    for (const { name, format, against, exact, frames } of EXPORTS) {
      const what = `${name} as ${format}${frames ? ` frames ${frames.join('-')}` : ''}`;
      await openAndWait(at, work, name);
      await at.select('#export-format', format);
      const info = JSON.parse(tool(options, work, ['info', name, '--json']).out);
      const [first, last] = frames ?? [0, info.frameCount - 1];
      await at.$eval('#export-from', (el, v) => { el.value = v; }, String(first));
      await at.$eval('#export-to', (el, v) => { el.value = v; }, String(last));
      await at.click('#export');
      await at.waitForFunction(() => document.getElementById('export').textContent === 'Export', { timeout: 20000 });
      const status = await at.$eval('#export-status', (el) => el.textContent);
      const file = status.match(/^Saved (\S+):/)?.[1];
      check(file, `${what}: "${status}"`);
      const ours = await downloaded(join(downloads, file));
      const theirs = join(work, `tool-${file}.${against}`);
      const args = ['export', name, '-o', theirs, ...(frames ? ['--frames', `${first}-${last}`] : [])];
      const run = tool(options, work, args);
      check(run.status === 0 || run.status === 3, `yafa ${args.join(' ')}: ${run.err}`);
      if (run.err) check(status.endsWith(run.err), `${what}: "${status}", yafa export says "${run.err}"`);
      const got = decodeBoth(ours, theirs);
      const times = (line) => JSON.stringify(line.map((f) => f.ms));
      check(times(got.a) === times(got.b), `${what}: times ${times(got.a)}, yafa export's ${times(got.b)}`);
      if (exact) {
        const k = got.a.findIndex((f, i) => f.sha !== got.b[i].sha);
        check(k < 0, `${what}: frame ${k} of the timeline differs from yafa export's`);
      } else {
        const worst = Math.max(...got.difference);
        check(worst < 6, `${what}: quantised colours differ from yafa export's by ${worst.toFixed(2)} a byte`);
      }
      sizes.push(`${what}: ${statSync(ours).size} bytes, yafa export ${statSync(theirs).size} bytes`);
    }
    console.log(`     export sizes:\n       ${sizes.join('\n       ')}`);
    // A small file whose frames fill more than the animated PNG encoder can
    // hold is refused before it is tried.
    const many = join(work, 'large', 'many-large.yafa');
    mkdirSync(dirname(many), { recursive: true });
    execFileSync(options.fixtures, ['many-large', many]);
    await (await at.$('#file')).uploadFile(many);
    await at.waitForFunction(() => document.getElementById('info-summary').textContent.includes('many-large'), { timeout: 10000 });
    await at.select('#export-format', 'apng');
    await at.click('#export');
    await at.waitForFunction(() => document.getElementById('export').textContent === 'Export', { timeout: 20000 });
    const refusal = await at.$eval('#export-status', (el) => el.textContent);
    check(refusal === 'yafa: frames 0 to 139 of many-large.yafa fill 1108 MiB, more than the page\'s animated PNG export ' +
      'holds at once (1024 MiB): export fewer frames at a time, or as GIF', `"${refusal}"`);
    // The GIF of the same frames takes a while: its progress shows, and Cancel stops it.
    await at.select('#export-format', 'gif');
    await at.click('#export');
    await at.waitForFunction(() => document.getElementById('export-progress').value > 0, { timeout: 20000 });
    check(at.workers().length === 2, `${at.workers().length} workers while exporting`);
    await at.click('#export');
    const cancelled = await at.evaluate(() => ({ status: document.getElementById('export-status').textContent,
      progress: document.getElementById('export-progress').hidden, button: document.getElementById('export').textContent }));
    check(JSON.stringify(cancelled) === '{"status":"Export cancelled.","progress":true,"button":"Export"}', JSON.stringify(cancelled));
    for (let i = 0; i < 60 && at.workers().length > 1; i++) await pause(50);
    check(at.workers().length === 1, 'the export\'s worker runs on after Cancel');
    rmSync(dirname(many), { recursive: true, force: true });
    await at.close();
  });

  await test('page: a page with one module and one <yafa-player> tag plays the sample', async () => {
    const { writeFileSync } = await import('node:fs');
    writeFileSync(join(work, 'embed.html'), '<!doctype html><title>embed</title>\n' +
      '<script type="module" src="/yafa-player.js"></script>\n' +
      '<yafa-player src="sample-stored.yafa" autoplay loop controls zoom="2"></yafa-player>\n' +
      '<yafa-player id="missing" src="missing.yafa"></yafa-player>\n');
    const at = await browser.newPage();
    at.on('pageerror', (error) => console.log(`page error: ${error.message}`));
    await at.setViewport({ width: VIEWPORTS[1].width, height: VIEWPORTS[1].height });
    await at.goto(`${base}/work/embed.html`);
    await at.waitForFunction(() => document.querySelector('yafa-player').currentFrame >= 3, { timeout: 5000 });
    const got = await at.evaluate(() => {
      const player = document.querySelector('yafa-player');
      const canvas = player.shadowRoot.querySelector('canvas');
      const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      return { playing: player.playing, frames: player.frameCount, width: canvas.getBoundingClientRect().width,
        lit: pixels.some((v, i) => i % 4 !== 3 && v > 0),
        missing: document.getElementById('missing').shadowRoot.querySelector('.message').textContent };
    });
    check(got.playing && got.frames === 24 && got.lit, `the element: ${JSON.stringify(got)}`);
    check(got.width === 320, `zoom="2" shows the 160 pixels ${got.width} px wide`);
    check(got.missing === 'yafa: cannot fetch missing.yafa: the server answered 404 Not Found', `"${got.missing}"`);
    await at.evaluate(() => document.querySelector('yafa-player').shadowRoot.querySelector('canvas').click());
    check(!(await at.evaluate(() => document.querySelector('yafa-player').playing)), 'a click on the element did not pause it');
    if (options.screenshot) await at.screenshot({ path: join(dirname(options.screenshot), 'embed-phone.png') });
    await at.close();
  });

  await test('page: <yafa-player> plays on a page of another site that loads it from this one', async () => {
    const { writeFileSync } = await import('node:fs');
    // localhost and 127.0.0.1 are two origins, though one server.
    writeFileSync(join(work, 'embed-other.html'), '<!doctype html><title>elsewhere</title>\n' +
      `<script type="module" src="${base}/yafa-player.js"></script>\n` +
      '<yafa-player src="truncated.yafa" autoplay loop controls></yafa-player>\n');
    const at = await browser.newPage();
    at.on('pageerror', (error) => console.log(`page error: ${error.message}`));
    await at.goto(`${base.replace('127.0.0.1', 'localhost')}/work/embed-other.html`);
    await at.waitForFunction(() => document.querySelector('yafa-player').currentFrame >= 3, { timeout: 5000 });
    const message = await at.evaluate(() => document.querySelector('yafa-player').shadowRoot.querySelector('.message').textContent);
    check(message.startsWith('yafa: warning: frames 15-23 of truncated.yafa'), `the element says "${message}"`);
    await at.close();
  });

  await test('page: opens and plays with the server gone', async () => {
    // Pages a failed test left open would keep their requests going.
    for (const other of await browser.pages()) if (other !== page) await other.close();
    await page.evaluate(() => Promise.race([navigator.serviceWorker.ready,
      new Promise((_, fail) => setTimeout(() => fail(new Error('no service worker')), 5000))]));
    server.close();
    server.closeAllConnections();
    await page.reload();
    await openThroughInput(page, work, 'sample-mixed.yafa');
    await page.waitForFunction(() => window.yafaPlayer.current >= 3, { timeout: 5000 });
  });

  if (options.screenshot) {
    await test('page: a screenshot of the page at work', async () => {
      await page.waitForFunction(() => window.yafaPlayer.current >= 6, { timeout: 5000 });
      await page.screenshot({ path: options.screenshot, fullPage: true });
    });
  }
}
