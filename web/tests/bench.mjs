// Decoding speed in Chromium beside the native build, on the benchmark corpora:
//   node bench.mjs --web DIR --work DIR --fixtures yafa-web-fixtures --native yafa-bench [--rounds N]
// Each round runs yafa-bench's LoadFrame/<corpus>_forward (Google Benchmark,
// whole LoadFrame calls through yafa.zvp) and then plays the same file
// forward in the browser through yafa.js (LoadFrame and the RGBA copy a page
// gets, into one reused array); the medians of the rounds are compared.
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
  const filter = `^LoadFrame/(${corpora.join('|')})_forward$`;
  const out = join(work, 'native.json');
  execFileSync(options.native, [`--benchmark_filter=${filter}`, '--benchmark_min_time=0.5',
    `--benchmark_out=${out}`, '--benchmark_out_format=json'], { stdio: 'ignore' });
  const result = {};
  for (const b of JSON.parse(readFileSync(out)).benchmarks) result[b.name.replace(/^LoadFrame\/(.*)_forward$/, '$1')] = b.bytes_per_second;
  return result;
}

async function inBrowser(name) {
  return page.evaluate(async (name) => {
    const { Yafa } = await import('/yafa.js');
    const anim = await Yafa.open(await (await fetch(`/work/corpus-${name}.yafa`)).arrayBuffer());
    // Into one array: a new one each time would also measure the browser's
    // first touch of fresh memory, not decoding.
    const into = new Uint8ClampedArray(anim.width * anim.height * 4);
    const play = (until) => {
      let frames = 0;
      for (let i = 0; performance.now() < until; i = (i + 1) % anim.frameCount, frames++) anim.frame(i, into);
      return frames;
    };
    play(performance.now() + 200); // warm up
    const start = performance.now();
    const frames = play(start + 500);
    const seconds = (performance.now() - start) / 1000;
    anim.close();
    return (frames * anim.width * anim.height * 4) / seconds;
  }, name);
}

const figures = Object.fromEntries(corpora.map((c) => [c, { native: [], browser: [] }]));
for (let r = 0; r < rounds; r++) {
  const n = native();
  for (const c of corpora) {
    figures[c].native.push(n[c]);
    figures[c].browser.push(await inBrowser(c));
  }
}
await browser.close();
server.close();

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const mb = (v) => `${(v / 1e6).toFixed(0)} MB/s`;
console.log(`${'corpus'.padEnd(24)} ${'native'.padStart(11)} ${'Chromium'.padStart(11)}  ratio   (medians of ${rounds} rounds, output bytes)`);
for (const c of corpora) {
  const nat = median(figures[c].native), web = median(figures[c].browser);
  console.log(`${c.padEnd(24)} ${mb(nat).padStart(11)} ${mb(web).padStart(11)}  ${(web / nat).toFixed(2)}`);
}
