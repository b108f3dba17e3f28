/*
 * Builds the web page from which a browser picks files and sends them to the tablet. The markup
 * and the script are fixed texts that phonePage joins into one document, and they depend on each
 * other through element ids. In the browser, the script asks "/info" for the folder's name and the
 * picture types to leave alone, then posts the files one after another to "/up", turning other
 * photos into JPEG first.
 */
#include "veskmail/cmd/vesk-mail/phone_page_html.h"

namespace vesk::mail {

namespace {

// The script looks these ids up as it loads, so renaming choosePhotos, chooseFiles or drop here
// alone would stop it with an error on a missing element. "the Library" stays as the folder's name
// when "/info" fails or gives an empty one.
constexpr const char *kBody = R"HTML(
<h1>Send to the tablet</h1>
<p class="note">This page comes from your tablet over the Wi-Fi. Nothing goes through the internet.</p>
<section class="card">
  <p>Files go into <b id="folder">the Library</b>.</p>
  <input type="file" id="photos" class="hidden" accept="image/*" multiple>
  <input type="file" id="files" class="hidden" multiple>
  <button id="choosePhotos">Choose photos</button>
  <button id="chooseFiles" class="plain">Choose files (PDF, e-book, anything)</button>
  <div class="drop" id="drop">…or drop files here</div>
  <p class="note">Photos the tablet can't open are turned into JPG by this browser first, and arrive the right way up.</p>
  <ul class="files" id="list"></ul>
  <p class="note">Keep this page open until every file says “On the tablet”.</p>
</section>
)HTML";

// Picked and dropped files join one queue, and busy keeps a second next() from starting while one
// runs, so files go singly. send() turns its failures into a status text, which lets the queue
// carry on after a bad file. toJpeg shrinks to at most 6000 pixels on the longer side: 12000 by
// 8000 gets scale 0.5 and becomes 6000 by 4000. The white fill is there because JPEG has no
// transparency. Clearing an input's value after a pick lets the same file be picked again, as the
// browser would otherwise see no change.
constexpr const char *kScript = R"JS(
const base = location.pathname.replace(/\/$/, '');
const $ = (id) => document.getElementById(id);
const photoExtensions = ['heic', 'heif', 'webp', 'avif', 'tif', 'tiff', 'bmp', 'gif', 'png', 'jpg', 'jpeg', 'jxl'];
let pictures = ['png', 'jpg', 'jpeg'];
const queue = [];
let busy = false;

fetch(base + '/info').then((r) => r.json()).then((info) => {
  if (info.folder) $('folder').textContent = info.folder;
  if (Array.isArray(info.images) && info.images.length) pictures = info.images.map((x) => String(x).toLowerCase());
}).catch(() => {});

function extension(name) {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}
function stem(name) {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? name : name.slice(0, dot);
}
function isPhoto(file) {
  if (file.type && file.type.startsWith('image/') && file.type !== 'image/svg+xml') return true;
  return photoExtensions.includes(extension(file.name));
}

function add(files) {
  for (const file of files) {
    const line = document.createElement('li');
    const name = document.createElement('div');
    name.textContent = file.name;
    const status = document.createElement('div');
    status.className = 'note';
    status.textContent = 'Waiting…';
    line.append(name, status);
    $('list').append(line);
    queue.push({ file, name, status });
  }
  next();
}

async function toJpeg(file) {
  const bitmap = await createImageBitmap(file, { imageOrientation: 'from-image' });
  const scale = Math.min(1, 6000 / Math.max(bitmap.width, bitmap.height));
  const canvas = document.createElement('canvas');
  canvas.width = Math.round(bitmap.width * scale);
  canvas.height = Math.round(bitmap.height * scale);
  const draw = canvas.getContext('2d');
  draw.fillStyle = '#fff';
  draw.fillRect(0, 0, canvas.width, canvas.height);
  draw.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
  return await new Promise((done, fail) => canvas.toBlob((b) => (b ? done(b) : fail(new Error('no JPEG'))), 'image/jpeg', 0.9));
}

async function send(item) {
  let body = item.file;
  let name = item.file.name;
  if (isPhoto(item.file) && !pictures.includes(extension(name))) {
    item.status.textContent = 'Turning into JPG…';
    try {
      body = await toJpeg(item.file);
      name = stem(name) + '.jpg';
    } catch (e) {
      const ext = extension(name);
      item.status.textContent = 'Not sent: ' + (ext === 'heic' || ext === 'heif'
        ? 'this browser can’t read HEIC photos. On an iPhone pick them with “Choose photos”, on a Mac use Safari, or export them as JPG first.'
        : 'This browser couldn’t read that picture.');
      return;
    }
  }
  item.status.textContent = 'Sending…';
  let reply;
  try {
    const r = await fetch(base + '/up?name=' + encodeURIComponent(name), { method: 'POST', body });
    reply = await r.json();
  } catch (e) {
    item.status.textContent = 'Not sent: The tablet didn’t answer. Is it still showing the code, on the same Wi-Fi?';
    return;
  }
  if (reply.ok) {
    item.status.textContent = '✓ On the tablet';
    if (reply.name !== item.file.name) item.name.textContent = item.file.name + ' → ' + reply.name;
  } else {
    item.status.textContent = 'Not sent: ' + reply.error;
  }
}

async function next() {
  if (busy) return;
  busy = true;
  while (queue.length) await send(queue.shift());
  busy = false;
}

$('choosePhotos').onclick = () => $('photos').click();
$('chooseFiles').onclick = () => $('files').click();
for (const id of ['photos', 'files']) {
  $(id).onchange = () => { add([...$(id).files]); $(id).value = ''; };
}
const drop = $('drop');
drop.ondragover = (e) => { e.preventDefault(); };
drop.ondrop = (e) => { e.preventDefault(); add([...e.dataTransfer.files]); };
)JS";

}  // namespace

const std::string &filesPage() {
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid; C++ makes this initialisation happen once even with several threads.
    static const std::string page = phonePage("Vellora · Send to the tablet", "VELLORA · LIBRARY", kBody, kScript);
    return page;
}

}  // namespace vesk::mail
