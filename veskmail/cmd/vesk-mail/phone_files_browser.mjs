// Plays the phone on the files page: a text file, a PDF whose name is taken
// and a BMP picture the browser turns into a JPG. Prints the page's lines as JSON.
// node phone_files_browser.mjs <url> <screenshot folder>
import { playPhone } from './phone_browser.mjs';
const [url, shots] = process.argv.slice(2);

// A 2 × 2 picture, 24 bits per pixel, rows padded to 8 bytes.
function bmp() {
  const b = Buffer.alloc(70);
  b.write('BM', 0);
  b.writeUInt32LE(70, 2);
  b.writeUInt32LE(54, 10);
  b.writeUInt32LE(40, 14);
  b.writeInt32LE(2, 18);
  b.writeInt32LE(2, 22);
  b.writeUInt16LE(1, 26);
  b.writeUInt16LE(24, 28);
  b.writeUInt32LE(16, 34);
  for (const row of [54, 62]) b.fill(0x80, row, row + 6);
  return b;
}

await playPhone(async (page, seen) => {
  await page.goto(url);
  seen.title = await page.title();
  await page.waitForFunction(() => document.getElementById('folder').textContent !== 'the Library');
  seen.folder = await page.locator('#folder').textContent();
  await page.setInputFiles('#files', [
    { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('some notes') },
    { name: 'Report.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4 new') },
    { name: 'scan.bmp', mimeType: 'image/bmp', buffer: bmp() },
  ]);
  await page.waitForFunction(() => {
    const lines = [...document.querySelectorAll('#list li')];
    return lines.length === 3 && lines.every((li) => !/Waiting|Sending|Turning/.test(li.innerText));
  });
  seen.lines = await page.$$eval('#list li', (lines) => lines.map((li) => li.innerText.replace(/\n/g, ' | ')));
  await page.screenshot({ path: `${shots}/phone-files-sent.png`, fullPage: true });
});
