// Plays the phone on the contacts page: the tablet's count, a contacts file
// sent, the tablet's contacts downloaded. Prints what the page showed as JSON.
// node phone_contacts_browser.mjs <url> <screenshot folder>
import { playPhone } from './phone_browser.mjs';
const [url, shots] = process.argv.slice(2);

const phoneFile = 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cy Phone\r\nPHOTO;ENCODING=b;TYPE=JPEG:AAAA\r\n BBBB\r\nEND:VCARD\r\n' +
                  'BEGIN:VCARD\r\nFN:Di Phone\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:Ed Phone\r\nEND:VCARD\r\n';
await playPhone(async (page, seen) => {
  await page.goto(url);
  seen.title = await page.title();
  await page.waitForFunction(() => document.getElementById('count').textContent !== '…');
  seen.count = await page.locator('#count').textContent();
  await page.setInputFiles('#file', { name: 'contacts.vcf', mimeType: 'text/vcard', buffer: Buffer.from(phoneFile) });
  await page.locator('#sent').waitFor({ state: 'visible' });
  seen.sent = await page.locator('#sent').textContent();
  seen.button = await page.locator('#choose').textContent();
  await page.screenshot({ path: `${shots}/phone-contacts-sent.png`, fullPage: true });

  await page.setInputFiles('#file', { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hello') });
  await page.locator('#sendError').waitFor({ state: 'visible' });
  seen.refused = await page.locator('#sendError').textContent();

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  seen.downloadName = download.suggestedFilename();
});
