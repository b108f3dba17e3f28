// Debian's chromium, headless and quiet, for the tests of our served pages.
// Nothing is downloaded: the browser is the one on PATH (or VESK_CHROMIUM),
// and every background connection is turned off, as the tests may only
// reach 127.0.0.1.
import { chromium } from 'playwright-core';
import { accessSync, constants, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';

function findChromium() {
  if (process.env.VESK_CHROMIUM)
    return process.env.VESK_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = join(dir, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error('chromium was not found on PATH; set VESK_CHROMIUM to its path.');
}

// Starts the browser with a fresh profile; close() removes the profile.
export async function openBrowser(options = {}) {
  const profile = mkdtempSync(join(process.env.VESK_TEST_SCRATCH || tmpdir(), 'chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: findChromium(),
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
    ...options,
  });
  const close = async () => {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  };
  return { context, close };
}
