// The player page as a user meets it: files through the file input, the
// canvas read back every display refresh, the keyboard.
import { join } from 'node:path';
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
    for (let i = 0; i < 16; i++) {
      await page.keyboard.press('Tab');
      reached.push(await page.evaluate(() => {
        const el = document.activeElement;
        const name = el.getAttribute('aria-label') || [...(el.labels ?? [])].map((l) => l.textContent).join(' ') || el.textContent;
        const style = getComputedStyle(el.closest('label.file-button') ?? el);
        return { id: el.id || el.tagName, name: name.trim(), outline: style.outlineStyle !== 'none' && style.outlineWidth !== '0px' };
      }));
    }
    const ids = new Set(reached.map((r) => r.id));
    for (const id of ['file', 'back', 'play', 'forward', 'position', 'loop', 'zoom-out', 'zoom-in', 'save', 'SUMMARY']) {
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
    check((await page.$eval('#info-text', (el) => el.textContent)).startsWith('file:    sample-nuke.yafa\n'), 'the info panel names another file');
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

  await test('page: opens and plays with the server gone', async () => {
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
