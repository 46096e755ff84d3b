// The web build's tests in headless Chromium:
//   node run.mjs module|page --web DIR --work DIR --tool yafa --sample yafa-sample
//                            --fixtures yafa-web-fixtures [--screenshot PNG]
// Exits 77 (skipped) when the web build has not been built.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { check, freshDir, launchChromium, makeFiles, parseArgs, referenceHashes, serve, SKIP, tool } from './browser.mjs';

const options = parseArgs(process.argv.slice(2));
const suite = options._[0];
if (!existsSync(join(options.web ?? '', 'yafa.wasm'))) {
  console.log(`no web build in ${options.web}: scripts/build-web builds it`);
  process.exit(SKIP);
}
const work = freshDir(options.work);
const files = makeFiles(options, work);
const { server, base } = await serve(options.web, work);
const browser = await launchChromium();
const failures = [];

async function test(name, body) {
  try {
    await body();
    console.log(`ok   ${name}`);
  } catch (error) {
    failures.push(name);
    console.log(`FAIL ${name}\n     ${error.message}`);
  }
}

async function blankPage() {
  const page = await browser.newPage();
  page.on('pageerror', (error) => console.log(`page error: ${error.message}`));
  await page.goto(`${base}/blank.html`);
  return page;
}

function json(value) {
  return JSON.stringify(value);
}

// The first place where got and want differ, for a short message.
function difference(got, want) {
  if (Array.isArray(got) && Array.isArray(want)) {
    if (got.length !== want.length) return `${got.length} entries, yafa info has ${want.length}`;
    const i = got.findIndex((entry, k) => json(entry) !== json(want[k]));
    return i < 0 ? null : `entry ${i}: ${json(got[i])}, yafa info has ${json(want[i])}`;
  }
  return json(got) === json(want) ? null : `${json(got)}, yafa info has ${json(want)}`;
}

// A fixed shuffle with repeats and backward jumps, the same every run.
function randomOrder(count) {
  let seed = 12345;
  const order = [];
  for (let i = 0; i < count * 2; i++) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    order.push(seed % count);
  }
  return order;
}

// In the page: opens /work/name and returns the animation's fields and the
// SHA-256 (or the message) of each frame asked for, in that order.
async function decodeInPage(page, name, order, asView) {
  return page.evaluate(async (name, order, asView) => {
    const { Yafa } = await import('/yafa.js');
    const buffer = await (await fetch(`/work/${name}`)).arrayBuffer();
    let bytes = buffer;
    if (asView) {
      // A view into the middle of a larger buffer.
      const big = new Uint8Array(buffer.byteLength + 7);
      big.set(new Uint8Array(buffer), 3);
      bytes = big.subarray(3, 3 + buffer.byteLength);
    }
    const hex = (digest) => [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
    let anim;
    try {
      anim = await Yafa.open(bytes, { name });
    } catch (error) {
      return { refused: error.message, isError: error instanceof Error };
    }
    const result = { width: anim.width, height: anim.height, frameCount: anim.frameCount, depth: anim.depth,
      delays: anim.delays, frames: anim.frames, shown: [] };
    for (const index of order) {
      try {
        const rgba = anim.frame(index);
        if (!(rgba instanceof Uint8ClampedArray)) throw new Error('frame() did not return a Uint8ClampedArray');
        result.shown.push(hex(await crypto.subtle.digest('SHA-256', rgba)));
      } catch (error) {
        result.shown.push({ message: error.message });
      }
    }
    anim.close();
    try {
      anim.frame(0);
      result.afterClose = 'no error';
    } catch (error) {
      result.afterClose = error.message;
    }
    return result;
  }, name, order, asView);
}

async function moduleSuite() {
  const page = await blankPage();
  for (const name of files.playable) {
    await test(`module: ${name}`, async () => {
      const info = JSON.parse(tool(options, work, ['info', name, '--json']).out);
      const expected = referenceHashes(work, name, info.width, info.height);
      const sequential = [...expected.keys()];
      const random = randomOrder(info.frameCount);
      const got = await decodeInPage(page, name, [...sequential, ...random], name.startsWith('sample-fast'));
      check(!got.refused, `refused: ${got.refused}`);
      for (const key of ['width', 'height', 'frameCount', 'depth', 'delays', 'frames']) {
        const differs = difference(got[key], info[key]);
        check(differs === null, `${key}: ${differs}`);
      }
      const failedFirst = expected.indexOf(null);
      const message = failedFirst < 0 ? null
        : tool(options, work, ['export', name, '-o', join(work, 'frame.png'), '--frames', String(failedFirst)]).err;
      [...sequential, ...random].forEach((index, i) => {
        const where = i < sequential.length ? 'in order' : `in random order (step ${i - sequential.length})`;
        const shown = got.shown[i];
        if (expected[index] === null) {
          check(shown.message !== undefined, `frame ${index} ${where} decoded, but yafa.zvp fails on it`);
          if (index === failedFirst) check(shown.message === message, `frame ${index}: "${shown.message}", the tool says "${message}"`);
        } else {
          check(shown === expected[index], `frame ${index} ${where}: ${shown.message ?? 'pixels differ from yafa.zvp\'s'}`);
        }
      });
      check(got.afterClose !== 'no error', 'frame() after close() did not throw');
    });
  }
  // Every refusal is the line the tool prints; files that are no animation
  // at all are called what they are, by both.
  const plainer = { 'refused-empty.yafa': 'yafa: refused-empty.yafa is empty (0 bytes)' };
  for (const kind of ['PNG', 'GIF', 'JPEG', 'WebP']) {
    plainer[`refused-${kind.toLowerCase()}.yafa`] = `yafa: refused-${kind.toLowerCase()}.yafa is a ${kind} image, not a YAFA animation`;
  }
  for (const name of files.refused) {
    await test(`module: ${name} is refused with the tool's message`, async () => {
      const line = tool(options, work, ['info', name]).err;
      if (plainer[name]) check(line === plainer[name], `the tool says "${line}", not "${plainer[name]}"`);
      const got = await decodeInPage(page, name, [], false);
      check(got.isError, 'Yafa.open did not throw an Error');
      check(got.refused === line, `"${got.refused}", the tool says "${line}"`);
    });
  }
  await test('module: animations stay whole while the wasm memory grows', async () => {
    const got = await page.evaluate(async () => {
      const { Yafa } = await import('/yafa.js');
      const bytes = await (await fetch('/work/corpus-chunky8_640x480_fast.yafa')).arrayBuffer();
      const first = await Yafa.open(bytes);
      const before = first.frame(3);
      // Far more than the initial memory.
      const more = [];
      for (let i = 0; i < 60; i++) more.push(await Yafa.open(bytes));
      const after = first.frame(3);
      const last = more[59].frame(3);
      for (const anim of [first, ...more]) anim.close();
      const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
      return same(before, after) && same(before, last);
    });
    check(got, 'frames differ once the memory has grown');
  });
  await test('module: bad arguments', async () => {
    const got = await page.evaluate(async () => {
      const { Yafa } = await import('/yafa.js');
      const out = [];
      try { await Yafa.open('not bytes'); } catch (error) { out.push(error instanceof TypeError); }
      const anim = await Yafa.open(await (await fetch('/work/sample-stored.yafa')).arrayBuffer());
      for (const index of [-1, anim.frameCount, 1.5]) {
        try { anim.frame(index); out.push(false); } catch (error) { out.push(error instanceof RangeError); }
      }
      try { anim.frame(0, new Uint8ClampedArray(10)); out.push(false); } catch (error) { out.push(error instanceof TypeError); }
      // A reused array gets the same pixels as a new one.
      const into = new Uint8ClampedArray(anim.width * anim.height * 4);
      const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
      out.push(anim.frame(5, into) === into && same(into, anim.frame(5)) && !same(anim.frame(6, into), anim.frame(5)));
      anim.close();
      anim.close();
      return out;
    });
    check(json(got) === json(Array(6).fill(true)), `got ${json(got)}`);
  });
}

main: {
  try {
    if (suite === 'module') await moduleSuite();
    else if (suite === 'page') await (await import('./page_suite.mjs')).pageSuite({ browser, server, base, work, options, test });
    else failures.push(`unknown suite ${suite}`);
  } finally {
    await browser.close();
    server.close();
  }
}
console.log(failures.length ? `${failures.length} failed: ${failures.join(', ')}` : 'all passed');
process.exit(failures.length ? 1 : 0);
