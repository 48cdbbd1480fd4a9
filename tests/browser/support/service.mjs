// The real service for the browser tests: a temporary resource tree and data
// directory, the screen emulator on a pseudo-terminal, the service binary, and
// Debian's chromium driven through playwright-core.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const REPO = path.resolve(here, '..', '..', '..');
export const BUILD = process.env.CASESCREEN_BUILD_DIR || path.join(REPO, 'build');
// CASESCREEN_BROWSER_HTTPS=1 runs every test against the admin over HTTPS,
// with the certificate the service makes at its first start (the browser and
// the tests' own requests accept it unseen).
export const HTTPS = process.env.CASESCREEN_BROWSER_HTTPS === '1';
if (HTTPS) process.env.NODE_TLS_REJECT_UNAUTHORIZED = '0';
export const BASE = `${HTTPS ? 'https' : 'http'}://127.0.0.1:5123`;
export const PASSWORD = '246810';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitFor(what, check, timeoutMs = 20000, stepMs = 100) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    try {
      const v = await check();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    await sleep(stepMs);
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
}

function startChild(cmd, args, opts, logFile) {
  const log = fs.openSync(logFile, 'a');
  const child = spawn(cmd, args, { ...opts, stdio: ['pipe', log, log] });
  fs.closeSync(log);
  child.exitPromise = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return child;
}

async function stopChild(child, timeoutMs = 15000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return child && child.exitPromise;
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
  const result = await child.exitPromise;
  clearTimeout(timer);
  return result;
}

// A running service with its emulator. `settings` go into the shipped default
// configuration before the first start.
export class Service {
  constructor() {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'casescreen-browser-'));
    this.res = path.join(this.root, 'resources');
    this.data = path.join(this.root, 'data');
    this.user = `cs_browser_${process.pid}_${path.basename(this.root).slice(-6)}`;
    fs.cpSync(path.join(REPO, 'resources'), this.res, {
      recursive: true,
      filter: (src) => path.basename(src) !== 'install.json',
    });
    fs.writeFileSync(path.join(this.res, 'install.json'), JSON.stringify({ initial_password: PASSWORD }));
    fs.mkdirSync(this.data, { recursive: true });
    if (HTTPS) {
      const config = JSON.parse(fs.readFileSync(path.join(this.res, 'Deriziz3_linux.json'), 'utf8'));
      config.setup.https = true;
      config.credentials.password = PASSWORD;  // as the service writes it from install.json
      fs.writeFileSync(path.join(this.data, 'Deriziz3.json'), JSON.stringify(config, null, 2));
    }
  }

  log() {
    const read = (f) => (fs.existsSync(f) ? fs.readFileSync(f, 'utf8') : '');
    return `--- service ---\n${read(path.join(this.root, 'service.log'))}\n--- emulator ---\n${read(path.join(this.root, 'emulator.log'))}`;
  }

  async start() {
    const ready = path.join(this.root, 'emulator.json');
    this.link = path.join(this.root, 'screen');
    this.emulator = startChild(path.join(BUILD, 'casescreen-emulator'),
      ['--link', this.link, '--port', '0', '--out-dir', path.join(this.root, 'emu'), '--ready-file', ready, '--quiet'],
      {}, path.join(this.root, 'emulator.log'));
    const info = await waitFor('the emulator', () => fs.existsSync(ready) && JSON.parse(fs.readFileSync(ready, 'utf8')));
    this.emulatorUrl = `http://127.0.0.1:${info.http_port}`;
    await this.startService();
  }

  async startService() {
    const env = {
      ...process.env, CONFIG_PATH: this.data, CASESCREEN_PORT: this.link, USER: this.user, LOGNAME: this.user,
    };
    this.service = startChild(path.join(BUILD, 'casescreen'), [], { cwd: this.res, env }, path.join(this.root, 'service.log'));
    await waitFor('the web admin on port 5123', async () => {
      if (this.service.exitCode !== null) throw new Error(`the service ended:\n${this.log()}`);
      const r = await fetch(`${BASE}/`, { redirect: 'manual' });
      return r.status === 200;
    });
  }

  async stop() {
    await stopChild(this.service);
    await stopChild(this.emulator);
    fs.rmSync(this.root, { recursive: true, force: true });
  }

  storedPanels() {
    const f = path.join(this.data, 'custom_panels.json');
    return fs.existsSync(f) ? JSON.parse(fs.readFileSync(f, 'utf8')) : [];
  }

  async screenFrame565() {
    const r = await fetch(`${this.emulatorUrl}/frame.rgb565`);
    return Buffer.from(await r.arrayBuffer());
  }

  async emulatorStats() {
    return (await fetch(`${this.emulatorUrl}/stats`)).json();
  }

  // The screen's picture between two frames: { frames, rgb565 } where `frames`
  // counts the frames completed before it. Read again while a frame is coming in.
  async settledFrame(timeoutMs = 10000) {
    return waitFor('a frame read between two frames', async () => {
      const before = await this.emulatorStats();
      if (before.in_frame) return null;
      const rgb565 = await this.screenFrame565();
      const after = await this.emulatorStats();
      return !after.in_frame && after.frames === before.frames ? { frames: before.frames, rgb565 } : null;
    }, timeoutMs, 20);
  }
}

export async function launchBrowser(viewport = { width: 1440, height: 900 }) {
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'casescreen-chromium-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    viewport,
    acceptDownloads: true,
    ignoreHTTPSErrors: HTTPS,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const page = context.pages()[0] || await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const foreign = [];
  context.on('request', (req) => {
    const u = new URL(req.url());
    if (!['data:', 'blob:'].includes(u.protocol) && u.host !== '127.0.0.1:5123') foreign.push(req.url());
  });
  return {
    context, page, errors, foreign,
    close: async () => {
      await context.close();
      fs.rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

export async function login(page) {
  await page.goto(`${BASE}/`);
  await page.fill('#username', 'admin');
  await page.fill('#password', PASSWORD);
  await Promise.all([page.waitForURL(`${BASE}/config`), page.click('button[type="submit"]')]);
}

// Pixels of an 8-bit RGB or RGBA PNG (non-interlaced) as RGB triples.
export function decodePng(buf) {
  if (buf.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG');
  let pos = 8;
  let width = 0;
  let height = 0;
  let colorType = 0;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos);
    const type = buf.toString('ascii', pos + 4, pos + 8);
    const body = buf.subarray(pos + 8, pos + 8 + len);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) throw new Error('only 8-bit non-interlaced PNG');
      colorType = body[9];
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    pos += 12 + len;
  }
  const bpp = colorType === 6 ? 4 : colorType === 2 ? 3 : 0;
  if (!bpp) throw new Error(`PNG colour type ${colorType}`);
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * bpp;
  const out = Buffer.alloc(width * height * 3);
  let prev = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? line[i - bpp] : 0;
      const b = prev[i];
      const c = i >= bpp ? prev[i - bpp] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[i] = v & 0xff;
    }
    for (let x = 0; x < width; x++) line.copy(out, (y * width + x) * 3, x * bpp, x * bpp + 3);
    prev = line;
  }
  return { width, height, rgb: out };
}

// RGB triples as the screen's little-endian RGB565 words.
export function toRgb565(rgb) {
  const out = Buffer.alloc((rgb.length / 3) * 2);
  for (let i = 0, j = 0; i < rgb.length; i += 3, j += 2) {
    out.writeUInt16LE(((rgb[i] & 0xf8) << 8) | ((rgb[i + 1] & 0xfc) << 3) | (rgb[i + 2] >> 3), j);
  }
  return out;
}

// A PNG of one colour with a gradient stripe, w x h, built here so the tests
// need no picture files.
export function makePng(w, h, [r, g, b]) {
  const raw = Buffer.alloc((w * 3 + 1) * h);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const o = y * (w * 3 + 1) + 1 + x * 3;
      raw[o] = r;
      raw[o + 1] = y < 20 ? Math.floor((x * 255) / w) : g;
      raw[o + 2] = b;
    }
  }
  const chunk = (type, body) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(body.length);
    const tb = Buffer.concat([Buffer.from(type, 'ascii'), body]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32 ? zlib.crc32(tb) : crc32(tb));
    return Buffer.concat([len, tb, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

function crc32(buf) {
  let c = ~0;
  for (const byte of buf) {
    c ^= byte;
    for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return ~c >>> 0;
}

export { sleep, waitFor };
