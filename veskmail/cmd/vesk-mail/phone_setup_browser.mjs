// Plays the phone on the set-up page: an incomplete link, then the address,
// a wrong and a right password. Prints what the page showed as JSON.
// node phone_setup_browser.mjs <url with pad> <email> <wrong> <right> <screenshot folder>
import { playPhone } from './phone_browser.mjs';
const [url, email, wrong, right, shots] = process.argv.slice(2);

await playPhone(async (page, seen) => {
  await page.goto(url.slice(0, url.indexOf('#')));
  await page.locator('#endedCard').waitFor({ state: 'visible' });
  seen.incomplete = await page.locator('#endedText').textContent();

  await page.goto(url);
  await page.reload();  // a change of fragment alone loads nothing; the pad needs a fresh load
  await page.locator('#addressCard').waitFor({ state: 'visible' });
  seen.title = await page.title();
  await page.fill('#email', 'nobody');
  await page.click('#next');
  seen.noAt = await page.locator('#addressError').textContent();
  await page.fill('#email', email);
  await page.fill('#name', 'Home');
  await page.screenshot({ path: `${shots}/phone-setup-address.png`, fullPage: true });
  await page.click('#next');
  await page.locator('#passwordCard').waitFor({ state: 'visible' });
  seen.servers = await page.locator('#servers').isVisible();
  seen.imapPort = await page.inputValue('#imapPort');

  await page.fill('#password', wrong);
  await page.click('#connect');
  await page.locator('#passwordError').waitFor({ state: 'visible', timeout: 90000 });
  seen.problem = await page.locator('#passwordError').textContent();
  await page.screenshot({ path: `${shots}/phone-setup-problem.png`, fullPage: true });

  await page.fill('#password', right);
  await page.click('#connect');
  await page.locator('#doneCard').waitFor({ state: 'visible', timeout: 90000 });
  seen.done = await page.locator('#doneCard').innerText();
  await page.screenshot({ path: `${shots}/phone-setup-done.png`, fullPage: true });
});
