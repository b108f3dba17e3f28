/*
 * Builds the HTML a browser gets for the live screen, the PIN form and the backup upload. Each
 * page is a constant template; a builder copies it, fills its double-brace placeholders through
 * replaceAll and returns the result, so calls share no mutable state. Messages pass through
 * htmlEscape before they enter the markup. pinMessage turns the query flags into the text that
 * pinPage takes, and the viewer page's script reads the packets that packet and keepAlive make.
 */
#include "veskmail/cmd/vesk-share/pages.h"

#include "veskmail/cmd/vesk-share/request_parts.h"

#include <string_view>

namespace vesk::share {

namespace {

// The search goes on behind the inserted text, so a replacement that contains from is not expanded
// again and cannot loop for ever: a message with {{msg}} in it stays as written. from must not be
// empty, since an empty search matches at every position.
void replaceAll(std::string &s, std::string_view from, const std::string &to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// The script keeps two canvases: truth holds the pixels as received and screen shows them through
// show, so switching the look redraws from truth without a new download. A chunk may end inside a
// packet, so buf grows until 13 header bytes and len payload bytes are there, and the rest stays
// for the next round. Each picture is awaited before the next is read, which keeps later patches
// on top. After 25 seconds without data dog aborts the fetch; when the stream ends, the banner
// appears and a new try follows in 2 seconds.
constexpr std::string_view kViewer = R"HTML(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>Vellora screen</title>
<style>
body{margin:0;background:#2b2b2b;color:#eee;font:14px sans-serif}
#bar{display:flex;gap:12px;align-items:center;padding:6px 10px;background:#1b1b1b}
#bar b{margin-right:auto}
#bar button,#bar a{color:#eee;background:#444;border:0;border-radius:4px;padding:4px 10px;text-decoration:none;font:inherit;cursor:pointer}
#bar button.off{opacity:.5}
#stage{display:flex;justify-content:center;padding:10px}
#frame{position:relative;box-sizing:border-box}
#frame.paper{background:#e9ebe8;border-radius:14px;box-shadow:0 4px 18px #000a}
#grain{position:absolute;inset:0;border-radius:14px;mix-blend-mode:multiply;opacity:.5;pointer-events:none;background-size:192px 192px}
canvas#screen{display:block;position:relative;background:#fff}
#banner{display:none;position:fixed;left:0;right:0;bottom:0;padding:10px;background:#c00;color:#fff;text-align:center;font-weight:bold}
</style></head><body>
<div id="bar"><b>Vellora screen</b><button id="look">Tablet look</button><button id="full">Full screen</button>
<a href="/shot.png">Save picture</a>
<!--backups--><a href="/backup">Download backup</a><a href="/restore">Restore a backup</a><!--/backups-->
</div>
<div id="stage"><div id="frame"><div id="grain"></div><canvas id="screen" width="{{W}}" height="{{H}}"></canvas></div></div>
<div id="banner">Can't reach the tablet. Trying again…</div>
<script>
const W={{W}},H={{H}};
const screen=document.getElementById('screen'),ctx=screen.getContext('2d');
const truth=document.createElement('canvas');truth.width=W;truth.height=H;
const tctx=truth.getContext('2d');tctx.fillStyle='#fff';tctx.fillRect(0,0,W,H);
const frame=document.getElementById('frame'),grainLayer=document.getElementById('grain');
const lookButton=document.getElementById('look'),banner=document.getElementById('banner');
let paper=localStorage.getItem('vkLook')!=='true';
const M=[[0.325,0.252,0.019,0.183],[0.24,0.31,0.057,0.175],[0.196,0.232,0.097,0.245]];
function grain(x,y){let h=(Math.imul(x,374761393)+Math.imul(y,668265263))|0;
h=Math.imul(h^(h>>>13),1274126177);h=h^(h>>>16);return((h&1023)+((h>>>10)&1023))/1023-1;}
function show(x,y,w,h){
  const img=tctx.getImageData(x,y,w,h);
  if(paper){const d=img.data;
    for(let j=0;j<h;j++)for(let i=0;i<w;i++){const k=(j*w+i)*4,r=d[k],g=d[k+1],b=d[k+2];const o=[0,0,0];
      for(let c=0;c<3;c++){const p=M[c][3]*255;let v=M[c][0]*r+M[c][1]*g+M[c][2]*b+p;o[c]=p+(v-p)*1.22;}
      const L=(o[0]+o[1]+o[2])/3;const n=grain(x+i,y+j)*(4+26*(1-L/200));
      for(let c=0;c<3;c++)d[k+c]=L+(o[c]-L)*1.75+n;}}
  ctx.putImageData(img,x,y);
}
function layout(){
  const big=W>=1400,mm=(big?179.8:90.9)/W,side=(big?8.4:8.1)/mm,top=8/mm,bottom=(big?26.2:22.5)/mm;
  const fw=paper?W+2*side:W,fh=paper?H+top+bottom:H;
  const s=Math.min((innerWidth-20)/fw,(innerHeight-20-document.getElementById('bar').offsetHeight)/fh);
  frame.className=paper?'paper':'';
  frame.style.padding=paper?`${top*s}px ${side*s}px ${bottom*s}px`:'0';
  screen.style.width=W*s+'px';screen.style.height=H*s+'px';
  grainLayer.style.display=paper?'block':'none';
  lookButton.textContent=paper?'Tablet look':'True colours';lookButton.className=paper?'':'off';
}
// The grain is one tile repeated at its own size, so it stays fine at any scale.
function makeGrain(){const tile=document.createElement('canvas');tile.width=tile.height=192;const g=tile.getContext('2d');
  const img=g.createImageData(192,192);for(let k=0;k<img.data.length;k+=4){const u=Math.random();
  const v=255-Math.round(u*u*u*40);img.data[k]=img.data[k+1]=img.data[k+2]=v;img.data[k+3]=255;}g.putImageData(img,0,0);
  grainLayer.style.backgroundImage=`url(${tile.toDataURL()})`;}
lookButton.onclick=()=>{paper=!paper;localStorage.setItem('vkLook',paper?'paper':'true');layout();show(0,0,W,H);};
document.getElementById('full').onclick=()=>frame.requestFullscreen&&frame.requestFullscreen();
addEventListener('resize',layout);makeGrain();layout();show(0,0,W,H);
async function stream(){
  const abort=new AbortController();let last=Date.now();
  const dog=setInterval(()=>{if(Date.now()-last>25000)abort.abort();},2000);
  try{
    const res=await fetch('/patches',{cache:'no-store',signal:abort.signal});
    if(!res.ok)throw new Error('status');
    banner.style.display='none';
    const reader=res.body.getReader();let buf=new Uint8Array(0);
    for(;;){const {value,done}=await reader.read();if(done)break;last=Date.now();
      const nb=new Uint8Array(buf.length+value.length);nb.set(buf);nb.set(value,buf.length);buf=nb;
      while(buf.length>=13){const v=new DataView(buf.buffer,buf.byteOffset,buf.length);
        const x=v.getUint16(0),y=v.getUint16(2),kind=buf[8],len=v.getUint32(9);
        if(buf.length<13+len)break;const payload=buf.slice(13,13+len);buf=buf.slice(13+len);
        if(len===0)continue;
        const bmp=await createImageBitmap(new Blob([payload],{type:kind===0?'image/png':'image/jpeg'}));
        tctx.drawImage(bmp,x,y);show(x,y,bmp.width,bmp.height);}}
  }catch(e){}
  clearInterval(dog);banner.style.display='block';setTimeout(stream,2000);
}
stream();
</script></body></html>
)HTML";

// The form sends the digits as pin to /login. pattern and maxlength act in the browser alone;
// checkPIN compares whatever text it is given.
constexpr std::string_view kPin = R"HTML(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>Vellora screen</title>
<style>body{font:16px sans-serif;max-width:22em;margin:3em auto;padding:0 1em}
.msg{color:#c00;font-weight:bold}input{font-size:1.4em;width:8em}button{font-size:1.1em}</style></head><body>
<h1>Vellora screen</h1>
<p>Type the PIN shown on the tablet.</p>
{{msg}}
<form method="post" action="/login"><input name="pin" inputmode="numeric" pattern="[0-9]*" maxlength="8" autocomplete="off" autofocus>
<button type="submit">Show screen</button></form>
</body></html>
)HTML";

// The form has no action, so it posts back to the address the page came from. Without the
// multipart type a browser would send the file's name and not its contents.
constexpr std::string_view kRestore = R"HTML(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>Restore a backup · Vellora</title>
<style>body{font:16px sans-serif;max-width:36em;margin:3em auto;padding:0 1em}
.note{background:#eee;border-radius:6px;padding:.8em 1em}</style></head><body>
<h1>Restore a backup</h1>
{{MSG}}
<p>Send a backup from this computer to the tablet. A Vellora backup file ends in “.vlb” or “.tar.gz”.</p>
<form method="post" enctype="multipart/form-data"><input type="file" name="file" required accept=".vlb,.gz,application/gzip,application/octet-stream">
<button type="submit">Send to the tablet</button></form>
<p>Nothing on the tablet changes yet: the backup is listed in the tablet's storage settings and is restored from its own entry there. A backup protected with a password asks for it.</p>
<p><a href="/">Back to the screen</a></p>
</body></html>
)HTML";

}  // namespace

// The size is in frame pixels and ends up both in the canvas element and in the script, where
// layout divides by W, so it must not be 0. At 954 wide, mm is 90.9 / 954 = 0.0953, and the side
// border of 8.1 comes to about 85 frame pixels.
std::string viewerPage(int width, int height, bool withBackups) {
    std::string page(kViewer);
    replaceAll(page, "{{W}}", std::to_string(width));
    replaceAll(page, "{{H}}", std::to_string(height));
    // Both markers are looked up before anything is erased, and both have to be in the template:
    // erase throws std::out_of_range when its start is npos.
    const size_t from = page.find("<!--backups-->");
    const std::string_view end = "<!--/backups-->";
    const size_t to = page.find(end);
    if (withBackups) {
        // The later marker goes first. Erasing the 14 characters of the opening one before it
        // would shift the text and leave to pointing 14 too far.
        page.erase(to, end.size());
        page.erase(from, std::string_view("<!--backups-->").size());
    } else {
        // The count runs to the end of the closing marker, so the two links go together with both
        // markers.
        page.erase(from, to + end.size() - from);
    }
    return page;
}

std::string pinPage(const std::string &message) {
    std::string page(kPin);
    // An empty message leaves no paragraph at all. Placeholder names are case-sensitive: this page
    // has msg in small letters, the restore page in capitals.
    replaceAll(page, "{{msg}}", message.empty() ? "" : "<p class=\"msg\">" + htmlEscape(message) + "</p>");
    return page;
}

std::string restorePage(const std::string &message) {
    std::string page(kRestore);
    replaceAll(page, "{{MSG}}", message.empty() ? "" : "<p class=\"note\"><b>" + htmlEscape(message) + "</b></p>");
    return page;
}

// The first flag that is set decides, so wrong and wait together give the wrong-PIN text. With
// none set the result is empty, and pinPage then shows no message.
std::string pinMessage(bool wrong, bool wait, bool locked) {
    if (wrong) return "That PIN isn't right. Check the tablet.";
    if (wait) return "Too many wrong PINs. Wait a minute, then try again.";
    if (locked) return "Too many wrong PINs. On the tablet, stop sharing and start again for a new PIN.";
    return {};
}

}  // namespace vesk::share
