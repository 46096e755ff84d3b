// What the browser tests and the benchmark share: headless Chromium, a
// static server for the web build and the work folder, the native side's files.
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { delimiter, extname, join, normalize, resolve } from 'node:path';

export const SKIP = 77;

export function parseArgs(argv) {
  const options = { _: [] };
  for (let i = 0; i < argv.length; i++) {
    // Every value is a path, taken from where the command was run.
    if (argv[i].startsWith('--')) options[argv[i].slice(2)] = resolve(argv[++i]);
    else options._.push(argv[i]);
  }
  return options;
}

// Chromium from YAFA_CHROMIUM, else the first of the usual names on PATH.
export function findChromium() {
  if (process.env.YAFA_CHROMIUM) return process.env.YAFA_CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      const path = join(dir, name);
      if (existsSync(path) && statSync(path).isFile()) return path;
    }
  }
  throw new Error('no Chromium found: put chromium on PATH or set YAFA_CHROMIUM');
}

export async function launchChromium() {
  let puppeteer;
  try {
    puppeteer = (await import('puppeteer-core')).default;
  } catch {
    throw new Error('puppeteer-core is missing: run npm ci in web/');
  }
  const profile = mkdtempSync(join(tmpdir(), 'yafa-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  // Chromium's sandbox refuses to start as root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: findChromium(), ignoreDefaultArgs: true, args, pipe: true });
  browser.once('disconnected', () => setTimeout(() => {
    try {
      rmSync(profile, { recursive: true, force: true, maxRetries: 5 });
    } catch {
      // Chromium's last writes may still land; the folder is in the temporary directory.
    }
  }, 500));
  return browser;
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.png': 'image/png' };

// Serves the web build at / and the work folder at /work/.
export function serve(webDir, workDir) {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const [root, rest] = path.startsWith('/work/') ? [workDir, path.slice(6)] : [webDir, path.slice(1) || 'index.html'];
    const file = normalize(join(root, rest));
    if (!file.startsWith(resolve(root)) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(rest === 'blank.html' ? 200 : 404, { 'content-type': 'text/html' });
      response.end(rest === 'blank.html' ? '<!doctype html><title>blank</title>' : 'not found');
      return;
    }
    // Other sites may embed the player, as a site that offers it would allow.
    response.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream', 'cache-control': 'no-store',
      'access-control-allow-origin': '*' });
    response.end(readFileSync(file));
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done({
    server, base: `http://127.0.0.1:${server.address().port}`,
  })));
}

export function freshDir(dir) {
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  return dir;
}

export const PACKINGS = ['stored', 's404', 'fast', 'nuke', 'rake', 'mixed'];

// The sample in every packing, the fixtures, and yafa.zvp's own pixels of
// every playable one. Returns the names of the playable and refused files.
export function makeFiles(options, work) {
  execFileSync(options.fixtures, ['write', work]);
  for (const packing of PACKINGS) execFileSync(options.sample, [join(work, `sample-${packing}.yafa`), '--pack', packing]);
  const names = execFileSync('ls', [work]).toString().split('\n').filter((n) => n.endsWith('.yafa'));
  const refused = names.filter((n) => n.startsWith('refused-'));
  const playable = names.filter((n) => !n.startsWith('refused-'));
  execFileSync(options.fixtures, ['dump', ...playable.map((n) => join(work, n))]);
  return { playable, refused };
}

// The tool run in the work folder, so that it names files as the page does.
export function tool(options, work, args) {
  const run = spawnSync(options.tool, args, { cwd: work });
  return { status: run.status, out: run.stdout.toString(), err: run.stderr.toString().trimEnd() };
}

// yafa.zvp's frames of file: SHA-256 of each frame's RGBA bytes, null for a frame it cannot decode.
export function referenceHashes(work, name, width, height) {
  const rgba = readFileSync(join(work, `${name}.rgba`));
  const ok = readFileSync(join(work, `${name}.ok`)).toString();
  const size = width * height * 4;
  return [...ok].map((flag, i) => (flag === '1'
    ? createHash('sha256').update(rgba.subarray(i * size, (i + 1) * size)).digest('hex') : null));
}

export function check(condition, message) {
  if (!condition) throw new Error(message);
}
