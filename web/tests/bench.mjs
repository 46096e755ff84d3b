// Decoding speed in Chromium beside the native build, on the benchmark corpora:
//   node bench.mjs --web DIR --work DIR --fixtures yafa-web-fixtures --native yafa-bench [--rounds N]
// Each round runs yafa-bench's LoadFrame/<corpus>_forward (Google Benchmark,
// whole LoadFrame calls through yafa.zvp) and then plays the same file
// forward in the browser twice: LoadFrame alone through the wasm exports, as
// the native figure, and yafa.js's frame() (LoadFrame, the RGBA conversion
// and the copy out, into one reused array). The rounds' medians are compared.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { freshDir, launchChromium, parseArgs, serve } from './browser.mjs';

const options = parseArgs(process.argv.slice(2));
const rounds = Number(process.argv[process.argv.indexOf('--rounds') + 1]) || 5;
const corpora = ['ham6_320x256_delta', 'chunky8_640x480_fast', 'rgb24_320x200_s404'];

const work = freshDir(options.work);
execFileSync(options.fixtures, ['write', work]);
const { server, base } = await serve(options.web, work);
const browser = await launchChromium();
const page = await browser.newPage();
await page.goto(`${base}/blank.html`);

function native() {
  const filter = `^LoadFrame/(${corpora.join('|')})_forward(/manual_time)?$`;
  const out = join(work, 'native.json');
  execFileSync(options.native, [`--benchmark_filter=${filter}`, '--benchmark_min_time=0.5',
    `--benchmark_out=${out}`, '--benchmark_out_format=json'], { stdio: 'ignore' });
  const result = {};
  for (const b of JSON.parse(readFileSync(out)).benchmarks) result[b.name.replace(/^LoadFrame\/(.*)_forward(\/manual_time)?$/, '$1')] = b.bytes_per_second;
  return result;
}

async function inBrowser(name) {
  return page.evaluate(async (name) => {
    const bytes = await (await fetch(`/work/corpus-${name}.yafa`)).arrayBuffer();
    // Output bytes per second of step() over 500 ms, after 200 ms of warming up.
    const rate = (frameBytes, step) => {
      const play = (until) => {
        let frames = 0;
        for (; performance.now() < until; frames++) step(frames);
        return frames;
      };
      play(performance.now() + 200);
      const start = performance.now();
      const frames = play(start + 500);
      return (frames * frameBytes) / ((performance.now() - start) / 1000);
    };

    const m = await (await import('/yafa-core.mjs')).default({ locateFile: () => '/yafa.wasm' });
    const block = m._malloc(bytes.byteLength);
    m.HEAPU8.set(new Uint8Array(bytes), block);
    const fileName = m._malloc(2);
    m.stringToUTF8('x', fileName, 2);
    const session = m._yafa_open(block, bytes.byteLength, fileName);
    const count = m._yafa_frame_count(session);
    const loadFrame = rate(m._yafa_width(session) * m._yafa_height(session) * 4,
      (i) => m._yafa_free_frame(m._yafa_frame(session, i % count)));
    m._yafa_close(session);

    const { Yafa } = await import('/yafa.js');
    const anim = await Yafa.open(bytes);
    // Into one array: a new one each time would also measure the browser's
    // first touch of fresh memory, not decoding.
    const into = new Uint8ClampedArray(anim.width * anim.height * 4);
    const frame = rate(into.length, (i) => anim.frame(i % anim.frameCount, into));
    anim.close();
    return { loadFrame, frame };
  }, name);
}

const figures = Object.fromEntries(corpora.map((c) => [c, { native: [], loadFrame: [], frame: [] }]));
for (let r = 0; r < rounds; r++) {
  const n = native();
  for (const c of corpora) {
    figures[c].native.push(n[c]);
    const got = await inBrowser(c);
    figures[c].loadFrame.push(got.loadFrame);
    figures[c].frame.push(got.frame);
  }
}
await browser.close();
server.close();

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const mb = (v) => `${(v / 1e6).toFixed(0)} MB/s`;
console.log(`output bytes per second, medians of ${rounds} rounds; ratio: Chromium / native`);
console.log(`${'corpus'.padEnd(22)} ${'native LoadFrame'.padStart(17)} ${'wasm LoadFrame'.padStart(15)} ratio ${'yafa.js frame()'.padStart(16)} ratio`);
for (const c of corpora) {
  const [nat, load, frame] = ['native', 'loadFrame', 'frame'].map((k) => median(figures[c][k]));
  console.log(`${c.padEnd(22)} ${mb(nat).padStart(17)} ${mb(load).padStart(15)} ${(load / nat).toFixed(2).padStart(5)} ${mb(frame).padStart(16)} ${(frame / nat).toFixed(2).padStart(5)}`);
}
