// Plays the phone on the set-up page with a Microsoft address: the code
// card, then the refusal the page learns of by asking the tablet.
// node phone_microsoft_browser.mjs <url with pad> <email> <screenshot folder> <refusal file>
import { writeFileSync } from 'node:fs';
import { playPhone } from './phone_browser.mjs';
const [url, email, shots, refusal] = process.argv.slice(2);

await playPhone(async (page, seen) => {
  await page.goto(url);
  await page.fill('#email', email);
  await page.click('#next');
  await page.locator('#codeBox').waitFor({ state: 'visible' });
  seen.code = await page.locator('#code').textContent();
  seen.link = await page.getAttribute('#openMicrosoft', 'href');
  await page.click('#copy');
  await page.waitForFunction(() => document.getElementById('copy').textContent !== 'Copy code');
  seen.copied = await page.locator('#copy').textContent();
  await page.screenshot({ path: `${shots}/phone-setup-microsoft.png`, fullPage: true });
  writeFileSync(refusal, 'now');  // the test has the identity stand-in refuse
  await page.locator('#microsoftError').waitFor({ state: 'visible' });
  seen.error = await page.locator('#microsoftError').textContent();
  seen.waiting = await page.locator('#waiting').isVisible();
  await page.screenshot({ path: `${shots}/phone-setup-microsoft-refused.png`, fullPage: true });
});
