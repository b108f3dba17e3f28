/*
 * Supplies the page a phone sees during the contacts session: fixed markup and a fixed script, put
 * into the common phone page frame. On loading, the script asks for the number of contacts and
 * points the download link at the tablet's file; when a file is chosen, it posts the text as JSON
 * and shows the answer. Script and markup are tied together by element ids, and the script's paths
 * must match the operations the server registers.
 */
#include "veskmail/cmd/vesk-mail/phone_page_html.h"

namespace vesk::mail {

namespace {

// The script finds these elements by id, so an id changed here must change there too. What carries
// the class hidden waits for the script: the download link has an empty address until then and is
// shown only once a count above zero has arrived.
constexpr const char *kBody = R"HTML(
<h1>Contacts</h1>
<p class="note">This page comes from your tablet over the Wi-Fi. Nothing goes through the internet.</p>
<section class="card" id="send">
  <h2>Send your phone's contacts to the tablet</h2>
  <ol>
    <li>Save your contacts to a file.
      <p class="note">Android: open Contacts, then Settings (or Fix &amp; manage), Export, and save a .vcf file.<br>
      Samsung: open Contacts, the menu, Manage contacts, Import or export, Export, and save to the phone.</p></li>
    <li>Choose that file here.</li>
  </ol>
  <input type="file" id="file" class="hidden" accept=".vcf,text/vcard,text/x-vcard,text/directory">
  <button id="choose">Choose the contacts file</button>
  <p id="sending" class="hidden"><span class="spinner"></span>Sending…</p>
  <p id="sent" class="hidden"></p>
  <p id="sendError" class="error hidden"></p>
</section>
<section class="card" id="get">
  <h2>Get the tablet's contacts</h2>
  <p id="count">…</p>
  <a id="download" class="button hidden" href="" download>Download the contacts</a>
  <p class="note" id="downloadNote">Then open the downloaded file with your phone's contacts app to add them.</p>
</section>
)HTML";

// Paths are built from the page's own address without its closing slash, so requests stay under
// the session's path. The input's value is cleared once the file is taken, because choosing the
// same file again would otherwise raise no change event. The button is disabled while sending, and
// failures end in failed(), which enables it again. Texts are set through textContent, so they are
// not read as markup.
constexpr const char *kScript = R"JS(
const base = location.pathname.replace(/\/$/, '');
const $ = (id) => document.getElementById(id);
const show = (id, on) => $(id).classList.toggle('hidden', !on);
const tooBig = 25 * 1024 * 1024;

$('download').href = base + '/contacts.vcf';
fetch(base + '/info').then((r) => r.json()).then((info) => {
  const n = info.count || 0;
  if (n === 0) {
    $('count').textContent = 'The tablet has no contacts yet.';
    show('download', false);
    show('downloadNote', false);
  } else {
    $('count').textContent = n === 1 ? '1 person on the tablet.' : n + ' people on the tablet.';
    show('download', true);
  }
}).catch(() => { $('count').textContent = "The tablet didn't answer. Is it still showing the code, on the same Wi-Fi?"; });

$('choose').onclick = () => $('file').click();
function failed(text) {
  show('sending', false);
  $('sendError').textContent = text;
  show('sendError', true);
  $('choose').disabled = false;
}
$('file').onchange = async () => {
  const file = $('file').files[0];
  $('file').value = '';
  if (!file) return;
  show('sent', false);
  show('sendError', false);
  if (file.size > tooBig) return failed('That file is very large (photos?). Export without photos and try again.');
  let text;
  try { text = await file.text(); } catch (e) { return failed("Couldn't read that file."); }
  show('sending', true);
  $('choose').disabled = true;
  let reply;
  try {
    const r = await fetch(base + '/send', { method: 'POST', headers: { 'Content-Type': 'application/json' },
                                             body: JSON.stringify({ vcf: text }) });
    reply = await r.json();
  } catch (e) {
    return failed("The tablet didn't answer. Is it still showing the code, on the same Wi-Fi?");
  }
  if (!reply.ok) return failed(reply.error || "That file didn't arrive whole. Try again.");
  show('sending', false);
  $('sent').textContent = '✓ ' + (reply.count === 1 ? '1 contact' : reply.count + ' contacts') +
                          ' sent. They are on the tablet now.';
  show('sent', true);
  $('choose').disabled = false;
  $('choose').textContent = 'Send another file';
};
)JS";

}  // namespace

// Joined on the first call and kept until the program ends, so the reference stays valid. C++
// makes the initialisation of a local static happen once even when several threads call.
const std::string &contactsPage() {
    static const std::string page = phonePage("Vellora · Contacts", "FERNHILL · CONTACTS", kBody, kScript);
    return page;
}

}  // namespace vesk::mail
