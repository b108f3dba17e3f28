// The served pages in Debian's chromium, against the real vesk-share on
// loopback: the PIN page, the viewer page's two looks pixel by pixel, the
// remembered look, live changes and the banner while the server is gone.
// Runs only inside testing/sandbox (fixed ports, a private network).
// Usage: node pages_browser_test.mjs (VESK_SHARE_PROGRAM names the program)
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import {
  closeSync, mkdirSync, openSync, readdirSync, readFileSync, renameSync, rmSync, statfsSync, writeFileSync,
  writeSync,
} from 'node:fs';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { setTimeout as sleep } from 'node:timers/promises';
import { openBrowser } from '../../../testing/browser/chromium.mjs';

const TMPFS_MAGIC = 0x01021994;

function outsideSandbox() {
  const mark = process.env.VESK_SANDBOX_MARK;
  if (!mark) return 'VESK_SANDBOX_MARK is not set.';
  if (statfsSync('/run').type !== TMPFS_MAGIC) return "/run is not the sandbox's own tmpfs.";
  try {
    if (readFileSync('/run/vesk-sandbox', 'utf8') !== `${mark}\n`) return "The sandbox's marker does not match.";
  } catch {
    return "The sandbox's marker /run/vesk-sandbox is missing.";
  }
  return '';
}

const outside = outsideSandbox();
if (outside) {
  console.error(`${outside} This test runs the real vesk-share on fixed ports, so it runs only inside the sandbox.`);
  process.exit(1);
}

const program = process.env.VESK_SHARE_PROGRAM;
const scratch = process.env.VESK_TEST_SCRATCH;
mkdirSync(scratch, { recursive: true });
rmSync(join(scratch, 'downloads'), { recursive: true, force: true });

// Waits, bounded, for check() to give something truthy; returns it, or the
// last falsy value after the limit.
async function until(check, limitMs = 20000, stepMs = 200) {
  const end = Date.now() + limitMs;
  for (;;) {
    const v = await check();
    if (v || Date.now() > end) return v;
    await sleep(stepMs);
  }
}

// The screen as the display bridge keeps it: RGB565 little-endian, written in
// place so the server's mapping sees every change.
class Framebuffer {
  constructor(path, width, height, colour) {
    this.path = path;
    this.width = width;
    this.height = height;
    this.pixels = new Uint16Array(width * height);
    for (let y = 0; y < height; y++)
      for (let x = 0; x < width; x++) this.pixels[x + width * y] = colour(x, y);
    writeFileSync(`${path}.new`, Buffer.from(this.pixels.buffer));
    renameSync(`${path}.new`, path);
  }

  paint(left, top, w, h, colour) {
    const fd = openSync(this.path, 'r+');
    try {
      for (let y = top; y < top + h; y++) {
        for (let x = left; x < left + w; x++) this.pixels[x + this.width * y] = colour(x, y);
        const row = Buffer.from(this.pixels.buffer, (left + this.width * y) * 2, w * 2);
        writeSync(fd, row, 0, row.length, (left + this.width * y) * 2);
      }
    } finally {
      closeSync(fd);
    }
  }
}

function rgb(v) {
  const r5 = v >> 11, g6 = (v >> 5) & 63, b5 = v & 31;
  return [(r5 << 3) | (r5 >> 2), (g6 << 2) | (g6 >> 4), (b5 << 3) | (b5 >> 2)];
}

// The colour e-ink imitation, from its definition.
const matrix = [[0.325, 0.252, 0.019, 0.183], [0.24, 0.31, 0.057, 0.175], [0.196, 0.232, 0.097, 0.245]];

function grain(x, y) {
  let h = (Math.imul(x, 374761393) + Math.imul(y, 668265263)) >>> 0;
  h = Math.imul((h ^ (h >>> 13)) >>> 0, 1274126177) >>> 0;
  h = (h ^ (h >>> 16)) >>> 0;
  return ((h & 1023) + ((h >>> 10) & 1023)) / 1023 - 1;
}

function tabletLook([r, g, b], x, y) {
  const base = matrix.map((m) => m[3] * 255);
  const mixed = matrix.map((m) => m[0] * r + m[1] * g + m[2] * b + m[3] * 255);
  const paper = mixed.map((c, i) => base[i] + (c - base[i]) * 1.22);
  const L = (paper[0] + paper[1] + paper[2]) / 3;
  const vivid = paper.map((c) => L + (c - L) * 1.75);
  const n = grain(x, y) * (4 + 26 * (1 - L / 200));
  return vivid.map((c) => Math.min(255, Math.max(0, Math.round(c + n))));
}

function expectedPicture(fb, tablet) {
  const out = new Uint8Array(fb.width * fb.height * 4);
  for (let y = 0; y < fb.height; y++) {
    for (let x = 0; x < fb.width; x++) {
      const k = x + fb.width * y;
      const c = tablet ? tabletLook(rgb(fb.pixels[k]), x, y) : rgb(fb.pixels[k]);
      out.set([c[0], c[1], c[2], 255], k * 4);
    }
  }
  return out;
}

// Bars of the pure colours over a ramp that runs through every channel value.
const bars = [0xffff, 0x0000, 0xf800, 0x07e0, 0x001f, 0x8410, 0xffe0, 0x07ff];
function testCard(width, height) {
  return (x, y) => {
    if (y < height / 2) return bars[Math.floor((x * bars.length) / width)];
    const r5 = Math.floor((x * 32) / width), g6 = Math.floor(((y - height / 2) * 64) / (height / 2));
    return (r5 << 11) | (g6 << 5) | ((x ^ y) & 31);
  };
}

// Chromium's screenshots: 8-bit RGB or RGBA, not interlaced.
function decodePng(png) {
  const width = png.readUInt32BE(16), height = png.readUInt32BE(20), type = png[25];
  assert.equal(png[24], 8, 'bit depth');
  assert.ok(type === 2 || type === 6, `colour type ${type}`);
  const channels = type === 6 ? 4 : 3;
  const chunks = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at), name = png.toString('latin1', at + 4, at + 8);
    if (name === 'IDAT') chunks.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(chunks)), stride = width * channels;
  const data = new Uint8Array(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? data[y * stride + i - channels] : 0;
      const b = y > 0 ? data[(y - 1) * stride + i] : 0;
      const c = i >= channels && y > 0 ? data[(y - 1) * stride + i - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      data[y * stride + i] = (line[i] + predictor) & 255;
    }
  }
  const pixel = (x, y) => Array.from(data.subarray((x + width * y) * channels, (x + width * y) * channels + 3));
  return { width, height, pixel };
}

async function visiblePixels(page) {
  const b64 = await page.evaluate(() => {
    const c = document.querySelector('canvas');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
    return btoa(s);
  });
  return new Uint8Array(Buffer.from(b64, 'base64'));
}

// Every channel value must be exactly the one the formula gives.
function differences(got, want, width) {
  const found = [];
  let count = 0;
  for (let i = 0; i < want.length; i++) {
    if (got[i] !== want[i]) {
      count++;
      if (found.length < 5) {
        const p = Math.floor(i / 4);
        found.push(`(${p % width},${Math.floor(p / width)}) channel ${i % 4}: ${got[i]} instead of ${want[i]}`);
      }
    }
  }
  return { count, found };
}

async function expectPicture(page, fb, tablet, what) {
  const want = expectedPicture(fb, tablet);
  let last = { count: want.length, found: ['nothing was read'] };
  const ok = await until(async () => {
    const got = await visiblePixels(page);
    if (got.length !== want.length) {
      last = { count: want.length, found: [`the canvas holds ${got.length / 4} pixels`] };
      return false;
    }
    last = differences(got, want, fb.width);
    return last.count === 0;
  }, 30000, 300);
  assert.ok(ok, `${what}: ${last.count} channel values differ, e.g. ${last.found.join('; ')}`);
}

class Share {
  constructor(args) {
    this.args = args;
    this.out = '';
    this.err = '';
    this.proc = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    this.proc.stdout.on('data', (d) => { this.out += d; });
    this.proc.stderr.on('data', (d) => { this.err += d; });
    this.exited = new Promise((resolve) => this.proc.on('exit', resolve));
  }

  async ready() {
    const ok = await until(() => this.out.includes('{"urls":'), 20000, 50);
    assert.ok(ok, `vesk-share did not start: ${this.err}`);
  }

  // Killed, as the shell stops sharing.
  async kill() {
    this.proc.kill('SIGKILL');
    await this.exited;
  }
}

async function startShare(args) {
  const share = new Share(args);
  await share.ready();
  return share;
}

async function colourOf(locator) {
  return locator.evaluate((e) => {
    const s = getComputedStyle(e);
    return { color: s.color, background: s.backgroundColor, weight: Number(s.fontWeight) };
  });
}

function isRed(css) {
  const [r, g, b] = css.match(/\d+(\.\d+)?/g).map(Number);
  return r >= 150 && g <= 80 && b <= 80;
}

const width = 954, height = 1696;
let browser;

before(async () => {
  browser = await openBrowser({ viewport: { width: 900, height: 1300 } });
});

after(async () => {
  await browser?.close();
});

describe('PIN page', () => {
  const port = 18101;
  let share, fb;
  before(async () => {
    fb = new Framebuffer(join(scratch, 'pin.fb'), width, height, testCard(width, height));
    share = await startShare(['-port', `${port}`, '-pin', '4821', '-shm', fb.path, '-backups', '']);
  });
  after(async () => share?.kill());

  const messages = [
    { query: '', shown: null },
    { query: '?wrong=1', shown: "That PIN isn't right. Check the tablet." },
    { query: '?wait=1', shown: 'Too many wrong PINs. Wait a minute, then try again.' },
    { query: '?locked=1', shown: 'Too many wrong PINs. On the tablet, stop sharing and start again for a new PIN.' },
    { query: '?locked=1&wait=1&wrong=1', shown: "That PIN isn't right. Check the tablet." },
    { query: '?locked=1&wait=1', shown: 'Too many wrong PINs. Wait a minute, then try again.' },
    { query: '?other=1', shown: null },
  ];

  test('shows one bold red message for the query, with the field focused', async () => {
    const page = await browser.context.newPage();
    for (const { query, shown } of messages) {
      await page.goto(`http://127.0.0.1:${port}/${query}`);
      assert.equal(await page.title(), 'Vellora screen');
      assert.ok(await page.getByText('Type the PIN shown on the tablet.').isVisible(), query);
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('name')), 'pin', query);
      for (const { shown: other } of messages) {
        if (other && other !== shown) assert.equal(await page.getByText(other).count(), 0, `${query}: ${other}`);
      }
      if (!shown) continue;
      const message = page.getByText(shown);
      assert.ok(await message.isVisible(), query);
      const style = await colourOf(message);
      assert.ok(style.weight >= 700, `${query}: weight ${style.weight}`);
      assert.ok(isRed(style.color), `${query}: colour ${style.color}`);
    }
    await page.close();
  });

  test('takes at most eight digits without autocomplete, and the right PIN shows the screen', async () => {
    const page = await browser.context.newPage();
    await page.goto(`http://127.0.0.1:${port}/`);
    const field = page.locator('input[name="pin"]');
    assert.equal(await field.getAttribute('autocomplete'), 'off');
    assert.equal(await field.getAttribute('inputmode'), 'numeric');
    await page.keyboard.type('1234567890');
    assert.equal(await field.inputValue(), '12345678');
    await page.keyboard.press('Enter');
    await page.waitForURL(`http://127.0.0.1:${port}/?wrong=1`);
    assert.ok(await page.getByText("That PIN isn't right. Check the tablet.").isVisible());
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('name')), 'pin');
    await page.screenshot({ path: join(scratch, 'pin-page.png') });

    await page.keyboard.type('4821');
    await page.getByRole('button', { name: 'Show screen' }).click();
    await page.waitForURL(`http://127.0.0.1:${port}/`);
    assert.equal(await page.locator('input[name="pin"]').count(), 0);
    await expectPicture(page, fb, true, 'the screen after the right PIN');
    await page.close();
  });
});

describe('viewer page', () => {
  const port = 18102;
  let share, fb, backups;
  before(async () => {
    fb = new Framebuffer(join(scratch, 'viewer.fb'), width, height, testCard(width, height));
    backups = join(scratch, 'backups');
    rmSync(backups, { recursive: true, force: true });
    mkdirSync(backups);
    share = await startShare(['-port', `${port}`, '-shm', fb.path, '-backups', backups]);
  });
  after(async () => share?.kill());

  const lookButton = (page) => page.getByRole('button', { name: /^(Tablet look|True colours)$/ });

  test('draws both looks by their formulas, remembers the choice and follows changes', async () => {
    const page = await browser.context.newPage();
    await page.goto(`http://127.0.0.1:${port}/`);
    assert.equal(await page.evaluate(() => localStorage.getItem('vkLook')), null);
    assert.equal(await lookButton(page).textContent(), 'Tablet look');
    await expectPicture(page, fb, true, 'the tablet look');
    await page.screenshot({ path: join(scratch, 'viewer-tablet-look.png') });

    await lookButton(page).click();
    assert.equal(await lookButton(page).textContent(), 'True colours');
    assert.ok(Number(await lookButton(page).evaluate((e) => getComputedStyle(e).opacity)) < 1, 'dimmed when off');
    assert.equal(await page.evaluate(() => localStorage.getItem('vkLook')), 'true');
    await expectPicture(page, fb, false, 'true colours');
    await page.screenshot({ path: join(scratch, 'viewer-true-colours.png') });

    await page.reload();
    assert.equal(await lookButton(page).textContent(), 'True colours');
    await expectPicture(page, fb, false, 'true colours after a reload');

    fb.paint(300, 500, 130, 70, (x, y) => ((x + y) & 1 ? 0xf81f : 0x0400));
    await expectPicture(page, fb, false, 'a change in true colours');

    await lookButton(page).click();
    assert.equal(await page.evaluate(() => localStorage.getItem('vkLook')), 'paper');
    assert.equal(Number(await lookButton(page).evaluate((e) => getComputedStyle(e).opacity)), 1);
    fb.paint(900, 1650, 54, 46, (x, y) => (x * 7 + y) & 0xffff);
    await expectPicture(page, fb, true, 'a change in the corner tile in the tablet look');
    await page.reload();
    assert.equal(await lookButton(page).textContent(), 'Tablet look');
    await expectPicture(page, fb, true, 'the tablet look after a reload');
    await page.close();
  });

  test('saves the picture, downloads the backup and sends one for restoring', async () => {
    const page = await browser.context.newPage();
    await page.goto(`http://127.0.0.1:${port}/`);
    await expectPicture(page, fb, true, 'the tablet look');
    const download = async (name) => {
      const [file] = await Promise.all([page.waitForEvent('download'), page.getByRole('link', { name }).click()]);
      const path = join(scratch, 'downloads', file.suggestedFilename());
      await file.saveAs(path);
      return { name: file.suggestedFilename(), body: readFileSync(path) };
    };

    const shot = await download('Save picture');
    assert.match(shot.name, /^Vellora-\d{4}-\d{2}-\d{2}-\d{6}\.png$/);
    const picture = decodePng(shot.body), want = expectedPicture(fb, false);
    assert.deepEqual([picture.width, picture.height], [width, height]);
    for (let y = 0; y < height; y += 7)
      for (let x = 0; x < width; x += 3)
        assert.deepEqual(picture.pixel(x, y), Array.from(want.subarray((x + width * y) * 4, (x + width * y) * 4 + 3)));

    const signature = 'VELLORA-BACKUP-1\n';
    writeFileSync(join(backups, 'Monday "evening".vlb'), `${signature}kept`);
    const backup = await download('Download backup');
    assert.equal(backup.name, 'Monday evening.vlb');
    assert.equal(backup.body.toString(), `${signature}kept`);

    await page.getByRole('link', { name: 'Restore a backup' }).click();
    await page.waitForURL(`http://127.0.0.1:${port}/restore`);
    await page.locator('input[type="file"]').setInputFiles({
      name: 'from the laptop.bin', mimeType: 'application/octet-stream', buffer: Buffer.from(`${signature}sent`),
    });
    await page.getByRole('button', { name: 'Send to the tablet' }).click();
    const done = page.getByText(/^Done: “Vellora backup \d{4}-\d{2}-\d{2} \d{4} from computer\.vlb” is on the tablet/);
    assert.ok(await until(() => done.isVisible()), await page.content());
    const stored = readdirSync(backups).filter((n) => n.endsWith('from computer.vlb'));
    assert.equal(stored.length, 1);
    assert.equal(readFileSync(join(backups, stored[0]), 'utf8'), `${signature}sent`);
    assert.ok(share.out.includes(`${JSON.stringify({ uploaded: stored[0] })}\n`), share.out);
    await page.getByRole('link', { name: 'Back to the screen' }).click();
    await expectPicture(page, fb, true, 'the screen again');
    await page.close();
  });

  test('shows the tablet frame full screen', async () => {
    const page = await browser.context.newPage();
    await page.goto(`http://127.0.0.1:${port}/`);
    await page.getByRole('button', { name: 'Full screen' }).click();
    const full = await until(() => page.evaluate(() => {
      const e = document.fullscreenElement;
      return e && e.contains(document.querySelector('canvas')) && e !== document.documentElement && e !== document.body;
    }));
    assert.ok(full, 'the frame around the screen is full screen');
    await page.close();
  });

  test('shows the red banner while the server is gone and hides it when it is back', async () => {
    const page = await browser.context.newPage();
    await page.goto(`http://127.0.0.1:${port}/`);
    const banner = page.getByText("Can't reach the tablet. Trying again…");
    await expectPicture(page, fb, true, 'the first picture');
    assert.equal(await banner.isVisible(), false);

    await share.kill();
    assert.ok(await until(() => banner.isVisible()), 'the banner shows when the server goes');
    assert.ok(isRed((await colourOf(banner)).background));
    fb.paint(0, 0, 200, 100, () => 0x001f);
    await sleep(3000);
    assert.ok(await banner.isVisible(), 'the banner stays while the server is away');

    share = await startShare(share.args);
    assert.ok(await until(async () => !(await banner.isVisible())), 'the banner hides when the server is back');
    await expectPicture(page, fb, true, 'the picture after the server came back');
    await page.close();
  });

  test('gives up on a silent stream after 25 s and tries again', async () => {
    const page = await browser.context.newPage();
    await page.goto(`http://127.0.0.1:${port}/`);
    const banner = page.getByText("Can't reach the tablet. Trying again…");
    await expectPicture(page, fb, true, 'the first picture');

    // A stopped server keeps the connection open and sends nothing, not even keep-alives.
    share.proc.kill('SIGSTOP');
    try {
      await sleep(5000);
      assert.equal(await banner.isVisible(), false, 'the stream is not given up early');
      assert.ok(await until(() => banner.isVisible(), 45000), 'the watchdog gives up on the silent stream');
    } finally {
      share.proc.kill('SIGCONT');
    }
    fb.paint(600, 40, 64, 64, () => 0xfc00);
    assert.ok(await until(async () => !(await banner.isVisible())), 'the banner hides on the next stream');
    await expectPicture(page, fb, true, 'the picture of the next stream');
    await page.close();
  });
});

// The frame's faint grain repeats as a 192-pixel tile across and down,
// away from the rounded corners.
function frameGrain(shot, frame, screen) {
  const same = (a, b) => a.every((v, i) => v === b[i]);
  const values = new Set();
  let low = [255, 255, 255], high = [0, 0, 0];
  const left = Math.ceil(frame.left) + 20, right = Math.floor(frame.right) - 20;
  for (let y = Math.ceil(screen.bottom) + 4; y < Math.floor(frame.bottom) - 20; y++) {
    for (let x = left; x + 192 < right; x++) {
      const p = shot.pixel(x, y);
      assert.ok(same(p, shot.pixel(x + 192, y)), `grain at (${x},${y}) and 192 px to the right`);
      values.add(p.join());
      low = low.map((v, i) => Math.min(v, p[i]));
      high = high.map((v, i) => Math.max(v, p[i]));
    }
  }
  for (let y = Math.ceil(frame.top) + 20; y + 192 < Math.floor(frame.bottom) - 20; y++) {
    for (let x = Math.ceil(frame.left) + 2; x < Math.floor(screen.left) - 2; x++)
      assert.ok(same(shot.pixel(x, y), shot.pixel(x, y + 192)), `grain at (${x},${y}) and 192 px down`);
  }
  assert.ok(values.size > 10, `only ${values.size} shades in the frame`);
  assert.ok(low.every((v, i) => v >= high[i] * 0.88), `grain from ${low} to ${high} is not faint`);
}

describe('tablet frame', () => {
  // Screen widths in millimetres and the frame's sides, top and bottom.
  const tablets = [
    { width: 954, height: 1696, screenMm: 90.9, sideMm: 8.1, topMm: 8, bottomMm: 22.5 },
    { width: 1620, height: 2160, screenMm: 179.8, sideMm: 8.4, topMm: 8, bottomMm: 26.2 },
  ];
  for (const [i, t] of tablets.entries()) {
    test(`is drawn in proportion around a ${t.width} × ${t.height} screen and fits the window`, async () => {
      const fb = new Framebuffer(join(scratch, `frame${i}.fb`), t.width, t.height, testCard(t.width, t.height));
      const port = 18110 + i;
      const share = await startShare(['-port', `${port}`, '-w', `${t.width}`, '-h', `${t.height}`, '-shm', fb.path,
                                      '-backups', '']);
      try {
        const page = await browser.context.newPage();
        await page.goto(`http://127.0.0.1:${port}/`);
        await expectPicture(page, fb, true, 'the tablet look');
        const box = await page.evaluate(() => {
          const screen = document.querySelector('canvas');
          const s = screen.getBoundingClientRect(), f = screen.parentElement.getBoundingClientRect();
          return { s, f, bar: document.body.firstElementChild.getBoundingClientRect().bottom,
                   innerWidth, innerHeight };
        });
        const pxPerMm = box.s.width / t.screenMm;
        const near = (got, mm, what) =>
          assert.ok(Math.abs(got - mm * pxPerMm) <= 1.5, `${what}: ${got} px instead of ${mm * pxPerMm}`);
        near(box.s.height, (t.screenMm * t.height) / t.width, 'screen height');
        near(box.s.left - box.f.left, t.sideMm, 'left side');
        near(box.f.right - box.s.right, t.sideMm, 'right side');
        near(box.s.top - box.f.top, t.topMm, 'top');
        near(box.f.bottom - box.s.bottom, t.bottomMm, 'bottom');
        assert.ok(box.f.width <= box.innerWidth - 20 + 1, `frame width ${box.f.width}`);
        assert.ok(box.f.height <= box.innerHeight - box.bar - 20 + 1, `frame height ${box.f.height}`);
        frameGrain(decodePng(await page.screenshot()), box.f, box.s);
        for (const name of ['Download backup', 'Restore a backup'])
          assert.equal(await page.getByRole('link', { name }).count(), 0, `${name} without a backups folder`);
        await page.close();
      } finally {
        await share.kill();
      }
    });
  }
});
