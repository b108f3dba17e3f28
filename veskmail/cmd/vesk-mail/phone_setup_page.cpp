/*
 * Supplies the web page a phone opens to add a mail account: markup, script, and the function that
 * joins them once. The script reads the pad from the address fragment, then posts the typed
 * address to "detect", whose reply leads either to the password card or to the Microsoft one. A
 * password goes out through "add", combined with one pad part; a Microsoft sign-in starts with
 * "microsoft" and is then followed by polling "/status". The script's variables for pad, part,
 * detected settings, address and timer carry the state between these steps, so detection has to
 * come before a password try.
 */
#include "veskmail/cmd/vesk-mail/phone_page_html.h"

namespace vesk::mail {

namespace {

// The element ids are the contract with kScript, which looks each one up by name, so renaming one
// here breaks the page at run time and not at build time. Only addressCard starts without the
// "hidden" class; card() in the script then shows one section and hides the others in its own
// list, so a new section has to be added to that list too. The server fields stay hidden unless
// the settings were guessed or an error speaks of the server. Ports 993 and 465 are also what the
// script falls back to when a port field is empty.
constexpr const char *kBody = R"HTML(
<h1>Add email to the tablet</h1>
<p class="note">This page comes from your tablet over the Wi-Fi. Your password is scrambled with a code only this phone has.</p>

<section class="card" id="addressCard">
  <label for="email">Email address</label>
  <input type="email" id="email" autocomplete="email" autocapitalize="off" spellcheck="false">
  <label for="name">Name on the tablet (optional)</label>
  <input type="text" id="name" placeholder="e.g. Work">
  <p id="addressError" class="error hidden"></p>
  <p id="finding" class="hidden"><span class="spinner"></span><span id="findingText"></span></p>
  <button id="next">Next</button>
</section>

<section class="card hidden" id="passwordCard">
  <h2 id="provider">Sign in</h2>
  <p class="note" id="passwordAddress"></p>
  <div id="appSteps" class="hidden">
    <ol>
      <li>Make an app password. <span id="help"></span>
        <div><a id="helpLink" class="button plain hidden" target="_blank" rel="noopener">Make an app password</a></div>
        <p id="gmailNote" class="note hidden">Google shows the app-password option only once
          <a href="https://myaccount.google.com/signinoptions/twosv" target="_blank" rel="noopener">2-Step Verification</a>
          is on. Name the app password “Vellora” and copy the 16 letters Google then shows.</p></li>
      <li>Paste it here.</li>
    </ol>
  </div>
  <label for="password" id="passwordLabel">Password</label>
  <input type="password" id="password" autocomplete="current-password" autocapitalize="off" spellcheck="false">
  <button id="toggle" class="plain" type="button">Show</button>
  <details id="servers" class="hidden">
    <summary>Server settings</summary>
    <label for="imapHost">IMAP server</label><input type="text" id="imapHost" autocapitalize="off">
    <label for="imapPort">IMAP port</label><input type="number" id="imapPort" value="993">
    <label for="smtpHost">SMTP server</label><input type="text" id="smtpHost" autocapitalize="off">
    <label for="smtpPort">SMTP port</label><input type="number" id="smtpPort" value="465">
    <label for="user">User name</label><input type="text" id="user" autocapitalize="off">
  </details>
  <p id="passwordError" class="error hidden"></p>
  <p id="connecting" class="hidden"><span class="spinner"></span><span id="connectingText"></span></p>
  <button id="connect">Connect</button>
  <p><a href="#" class="back">Use another address</a></p>
</section>

<section class="card hidden" id="microsoftCard">
  <h2>Microsoft sign-in</h2>
  <p id="asking"><span class="spinner"></span>Asking Microsoft for a sign-in code…</p>
  <div id="codeBox" class="hidden">
    <div class="code" id="code"></div>
    <button id="copy" class="plain">Copy code</button>
    <a id="openMicrosoft" class="button" target="_blank" rel="noopener">Copy code and sign in</a>
    <p id="waiting">Waiting for your approval… come back to this page afterwards.</p>
    <p id="microsoftError" class="error hidden"></p>
    <textarea id="copyField" class="hidden" readonly></textarea>
  </div>
  <p><a href="#" class="back">Use another address</a></p>
</section>

<section class="card hidden" id="doneCard">
  <h2>All set</h2>
  <p id="doneWarning" class="hidden"></p>
  <p>Your inbox is opening on the tablet. You can close this page.</p>
</section>

<section class="card hidden" id="endedCard">
  <h2>Scan again</h2>
  <p id="endedText"></p>
</section>
)HTML";

// partSize and parts repeat kPadPart and kPadParts and have to change with them. Byte i of a
// password is XORed with pad[part * 64 + i], so try 1 starts at pad byte 64. The limit counts
// UTF-8 bytes, not characters: "é" takes two. part moves on before the request leaves, so a try
// without an answer still counts its part as spent; a part number in a reply replaces the local
// one. poll() sets its next timer only after an answer or a failure, 2.5 or 5 seconds later, so
// status requests don't pile up.
constexpr const char *kScript = R"JS(
const base = location.pathname.replace(/\/$/, '');
const $ = (id) => document.getElementById(id);
const show = (id, on) => $(id).classList.toggle('hidden', !on);
const partSize = 64, parts = 3;
let pad = null, part = 0, detected = null, email = '', polling = null;

function card(id) {
  for (const c of ['addressCard', 'passwordCard', 'microsoftCard', 'doneCard', 'endedCard']) show(c, c === id);
}
function ended(text) {
  if (polling) clearTimeout(polling);
  $('endedText').textContent = text;
  card('endedCard');
}
function lost() {
  ended("The tablet stopped answering. Make sure it's on the Add account page and on the same Wi-Fi, then scan its code again.");
}
async function post(op, body) {
  const r = await fetch(base + '/' + op, { method: 'POST', headers: { 'Content-Type': 'application/json' },
                                           body: JSON.stringify(body) });
  return await r.json();
}

function readPad() {
  let text = location.hash.slice(1).replace(/-/g, '+').replace(/_/g, '/');
  while (text.length % 4) text += '=';
  try {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes.length >= partSize * parts ? bytes : null;
  } catch (e) {
    return null;
  }
}
pad = readPad();
if (!pad) ended('This link is incomplete. Scan the code on the tablet with your camera.');

function addressError(text) {
  $('addressError').textContent = text;
  show('addressError', !!text);
}

$('next').onclick = async () => {
  email = $('email').value.trim();
  addressError('');
  if (email.indexOf('@') <= 0) return addressError('Type your whole email address.');
  $('findingText').textContent = 'Finding the settings for ' + email.slice(email.indexOf('@') + 1) + '…';
  show('finding', true);
  $('next').disabled = true;
  let reply;
  try { reply = await post('detect', { email }); } catch (e) { return lost(); }
  finally { show('finding', false); $('next').disabled = false; }
  if (!reply.ok) return addressError(reply.error);
  const s = reply.settings || {};
  if (s.unsupported) return addressError(s.unsupported);
  if (typeof reply.part === 'number') part = reply.part;
  detected = s;
  if (s.kind === 'microsoft') return startMicrosoft();
  passwordCard(reply);
};

function passwordCard(reply) {
  const s = detected;
  $('provider').textContent = s.provider || 'Sign in';
  $('passwordAddress').textContent = email;
  show('appSteps', !!s.appPassword);
  $('passwordLabel').textContent = s.appPassword ? 'App password' : 'Password';
  $('help').textContent = s.help || '';
  if (reply.link) $('helpLink').href = reply.link;
  show('helpLink', !!reply.link);
  show('gmailNote', s.provider === 'Gmail');
  show('servers', !!reply.guessed);
  $('imapHost').value = s.imapHost || '';
  $('imapPort').value = s.imapPort || 993;
  $('smtpHost').value = s.smtpHost || '';
  $('smtpPort').value = s.smtpPort || 465;
  $('user').value = s.user || email;
  passwordError('');
  $('connect').disabled = false;
  card('passwordCard');
}
function passwordError(text) {
  $('passwordError').textContent = text;
  show('passwordError', !!text);
}
$('password').oninput = () => {
  if (detected && detected.appPassword) $('password').value = $('password').value.replace(/\s/g, '');
};
$('toggle').onclick = () => {
  const hidden = $('password').type === 'password';
  $('password').type = hidden ? 'text' : 'password';
  $('toggle').textContent = hidden ? 'Hide' : 'Show';
};

$('connect').onclick = async () => {
  const typed = $('password').value;
  passwordError('');
  if (!typed) return passwordError('Paste or type the password first.');
  const bytes = new TextEncoder().encode(typed);
  if (bytes.length > partSize) return passwordError('That password is too long.');
  if (part >= parts) return ended('Too many tries with this code. Scan the new code on the tablet.');
  let mixed = '';
  for (let i = 0; i < bytes.length; i++) mixed += String.fromCharCode(bytes[i] ^ pad[part * partSize + i]);
  const body = { email, name: $('name').value, part, secret: btoa(mixed) };
  part++;
  if (!$('servers').classList.contains('hidden')) {
    const smtpPort = parseInt($('smtpPort').value, 10) || 465;
    body.settings = Object.assign({}, detected, {
      kind: 'password', imapHost: $('imapHost').value.trim(), imapPort: parseInt($('imapPort').value, 10) || 993,
      smtpHost: $('smtpHost').value.trim(), smtpPort, smtpStartTLS: smtpPort === 587, user: $('user').value.trim(),
    });
  }
  $('connectingText').textContent = 'Signing in as ' + email + '…';
  show('connecting', true);
  $('connect').disabled = true;
  let reply;
  try { reply = await post('add', body); } catch (e) { return lost(); }
  finally { show('connecting', false); $('connect').disabled = false; }
  if (reply.ok) return done(reply.warning);
  if (typeof reply.part === 'number') part = reply.part;
  if (reply.renew) return ended(reply.error);
  let text = reply.error || '';
  if (reply.triesLeft === 0) {
    text += ' Scan the new code on the tablet to try again.';
    $('connect').disabled = true;
  }
  passwordError(text);
  if (/server|reach|answer/i.test(reply.error || '')) {
    show('servers', true);
    $('servers').open = true;
  }
};

function done(warning) {
  if (polling) clearTimeout(polling);
  $('doneWarning').textContent = warning || '';
  show('doneWarning', !!warning);
  card('doneCard');
}

async function startMicrosoft() {
  card('microsoftCard');
  show('asking', true);
  show('codeBox', false);
  let reply;
  try { reply = await post('microsoft', { email, name: $('name').value }); } catch (e) { return lost(); }
  show('asking', false);
  if (!reply.ok) {
    card('addressCard');
    return addressError(reply.error);
  }
  $('code').textContent = reply.code;
  $('openMicrosoft').href = reply.url || 'https://microsoft.com/devicelogin';
  show('codeBox', true);
  show('waiting', true);
  show('microsoftError', false);
  poll();
}
function copyByField(code) {
  const field = $('copyField');
  field.value = code;
  field.classList.remove('hidden');
  field.select();
  document.execCommand('copy');
  field.classList.add('hidden');
}
async function copyCode() {
  const code = $('code').textContent;
  let copied = false;
  if (window.isSecureContext && navigator.clipboard) {
    try { await navigator.clipboard.writeText(code); copied = true; } catch (e) {}
  }
  if (!copied) copyByField(code);
  $('copy').textContent = 'Copied ✓';
}
$('copy').onclick = copyCode;
$('openMicrosoft').onclick = () => { copyCode(); };
async function poll() {
  let wait = 2500;
  try {
    const s = await (await fetch(base + '/status')).json();
    if (s.state === 'done') return done('');
    if (s.state === 'error') {
      $('microsoftError').textContent = s.message;
      show('microsoftError', true);
      show('waiting', false);
      return;
    }
  } catch (e) {
    wait = 5000;
  }
  polling = setTimeout(poll, wait);
}
for (const back of document.querySelectorAll('.back')) {
  back.onclick = (e) => { e.preventDefault(); if (polling) clearTimeout(polling); card('addressCard'); };
}
)JS";

}  // namespace

// One text serves all sessions, because nothing in it belongs to a particular one: the script
// takes the session's path from location.pathname and the pad from the fragment. With a page path
// of "/s/abc/", the trailing slash is dropped and "add" is posted to "/s/abc/add". Keep it that
// way: a value of one session placed in the markup or script would be served to the next session
// as well, since the text is built a single time. The returned reference stays valid until the
// program's static objects are destroyed, so callers may hold it without a copy.
const std::string &setupPage() {
    // Built on the first call and kept. The language makes concurrent first calls wait for the one
    // that is building, so no lock is needed here, and if building throws, the next call tries
    // again. kBody and kScript are constant pointers to literals, ready before any code runs, so
    // the order in which other static objects start doesn't matter.
    static const std::string page = phonePage("Vellora · Add email", "FERNHILL · EMAIL", kBody, kScript);
    // The string is const, so several threads can read it at the same time.
    return page;
}

}  // namespace vesk::mail
