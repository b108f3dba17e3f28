// The served pages in Debian's chromium, against the real vesk-share on
// loopback: the PIN page, the viewer page's two looks pixel by pixel, the
// remembered look, live changes, the links, the banner while the server is
// gone and the watchdog of a silent stream.
// Runs only inside testing/sandbox (fixed ports, a private network).
// Usage: node pages_browser_test.mjs (VESK_SHARE_PROGRAM names the program)
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { openBrowser } from '../../../testing/browser/chromium.mjs';
import { decodePng, expectedPicture, Framebuffer, testCard } from './pictures_testkit.mjs';
import { outsideSandbox, startShare, until } from './share_testkit.mjs';

const outside = outsideSandbox();
if (outside) {
  console.error(`${outside} This test runs the real vesk-share on fixed ports, so it runs only inside the sandbox.`);
  process.exit(1);
}

const scratch = process.env.VESK_TEST_SCRATCH;
mkdirSync(scratch, { recursive: true });
rmSync(join(scratch, 'downloads'), { recursive: true, force: true });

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
    const saved = /^Done: “Vellora backup \d{4}-\d{2}-\d{2} \d{4} from computer\.vlb” is on the tablet/;
    const done = page.getByText(saved);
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
    const place = await banner.evaluate((e) => [e.getBoundingClientRect().bottom, innerHeight]);
    assert.ok(Math.abs(place[0] - place[1]) <= 1, `the banner ends at ${place[0]} in a window of ${place[1]}`);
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

async function boxes(page) {
  return page.evaluate(() => {
    const screen = document.querySelector('canvas');
    const s = screen.getBoundingClientRect(), f = screen.parentElement.getBoundingClientRect();
    return { s, f, bar: document.body.firstElementChild.getBoundingClientRect().bottom, innerWidth, innerHeight };
  });
}

// Within the window less 20 pixels, and filling it one way: empty, or what is wrong.
function misfit(r, { bar, innerWidth, innerHeight }) {
  const room = { width: innerWidth - 20, height: innerHeight - bar - 20 };
  const within = r.width <= room.width + 1 && r.height <= room.height + 1;
  const fills = Math.abs(r.width - room.width) <= 1 || Math.abs(r.height - room.height) <= 1;
  return within && fills ? '' : `${r.width} × ${r.height} does not fit ${room.width} × ${room.height}`;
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
        const box = await boxes(page);
        const pxPerMm = box.s.width / t.screenMm;
        const near = (got, mm, what) =>
          assert.ok(Math.abs(got - mm * pxPerMm) <= 1.5, `${what}: ${got} px instead of ${mm * pxPerMm}`);
        near(box.s.height, (t.screenMm * t.height) / t.width, 'screen height');
        near(box.s.left - box.f.left, t.sideMm, 'left side');
        near(box.f.right - box.s.right, t.sideMm, 'right side');
        near(box.s.top - box.f.top, t.topMm, 'top');
        near(box.f.bottom - box.s.bottom, t.bottomMm, 'bottom');
        assert.equal(misfit(box.f, box), '');
        frameGrain(decodePng(await page.screenshot()), box.f, box.s);

        // True colours: the bare screen, refitted when the window changes.
        await page.getByRole('button', { name: 'Tablet look' }).click();
        for (const [w, h] of [[900, 1300], [640, 700], [1200, 600]]) {
          await page.setViewportSize({ width: w, height: h });
          let bare;
          await until(async () => {
            bare = await boxes(page);
            return bare.innerWidth === w && bare.innerHeight === h && !misfit(bare.s, bare);
          });
          assert.equal(misfit(bare.s, bare), '', `in a ${w} × ${h} window`);
          assert.deepEqual([bare.f.width, bare.f.height], [bare.s.width, bare.s.height], 'no frame in true colours');
          assert.ok(Math.abs(bare.s.width * t.height - bare.s.height * t.width) <= t.width, 'in proportion');
        }
        for (const name of ['Download backup', 'Restore a backup'])
          assert.equal(await page.getByRole('link', { name }).count(), 0, `${name} without a backups folder`);
        await page.close();
      } finally {
        await share.kill();
      }
    });
  }
});
