/*
 * Builds a phone page as one string, with the style, the icon and the script written into the
 * document, so the browser has nothing further to fetch. The constants hold the look that the
 * pages share, and phonePage sets the caller's title, header, body and script between them.
 * Nothing is kept between calls.
 */
#include "veskmail/cmd/vesk-mail/phone_page_html.h"

namespace vesk::mail {

namespace {

// Pages rely on these class names, hidden and spinner among them, so renaming one here means
// changing the markup and scripts that use it.
constexpr const char *kStyle = R"CSS(
*{box-sizing:border-box}
body{margin:0;background:#f4f4f1;color:#111;font:17px/1.45 -apple-system,system-ui,"Segoe UI",Roboto,sans-serif}
main{max-width:30rem;margin:0 auto;padding:1rem}
header{display:flex;align-items:center;gap:.5rem;font-size:.8rem;letter-spacing:.12em;font-weight:600;color:#444;margin:.5rem 0 1rem}
header svg{width:1.3rem;height:1.3rem}
h1{font-size:1.5rem;margin:.2rem 0 .4rem}
h2{font-size:1.15rem;margin:0 0 .5rem}
.card{background:#fff;border:1px solid #ddd;border-radius:.8rem;padding:1rem;margin:0 0 1rem}
.note{color:#555;font-size:.9rem}
.error{color:#a40000;margin:.5rem 0}
label{display:block;margin:.6rem 0 .2rem;font-weight:600}
input[type=text],input[type=email],input[type=password],input[type=number]{width:100%;font-size:1rem;padding:.6rem;border:1px solid #aaa;border-radius:.5rem}
button,.button{display:inline-block;font-size:1rem;padding:.7rem 1rem;margin:.6rem 0 0;border-radius:.6rem;border:1px solid #111;background:#111;color:#fff;text-decoration:none;cursor:pointer}
button.plain,.button.plain{background:#fff;color:#111}
button:disabled{opacity:.4}
.spinner{display:inline-block;width:1em;height:1em;border:.15em solid #bbb;border-top-color:#111;border-radius:50%;animation:spin 1s linear infinite;vertical-align:-.15em;margin-right:.4em}
@keyframes spin{to{transform:rotate(360deg)}}
.hidden{display:none}
.code{font-size:2rem;letter-spacing:.15em;font-weight:700;margin:.5rem 0}
ol{padding-left:1.2rem}
ul.files{list-style:none;padding:0}
ul.files li{border-top:1px solid #eee;padding:.4rem 0}
.drop{border:2px dashed #aaa;border-radius:.8rem;padding:1rem;text-align:center;color:#555;margin:.8rem 0}
)CSS";

// The stroke takes the header's text colour through currentColor. Screen readers skip the drawing,
// as the header text stands beside it.
constexpr const char *kFolderIcon =
    R"(<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" aria-hidden="true">)"
    R"(<path d="M3 6h6l2 2h10v11H3z"/></svg>)";

}  // namespace

// All four texts go in unescaped, so they must already be valid where they land: title and header
// as HTML text, and script without a closing script tag inside it.
std::string phonePage(const std::string &title, const std::string &header, const std::string &body,
                      const std::string &script) {
    // The script comes after the body because it runs as soon as it is parsed, and the elements it
    // looks up must exist by then.
    return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<meta name=\"robots\" content=\"noindex, nofollow\">"
           "<title>" + title + "</title><style>" + kStyle + "</style></head>\n<body><main><header>" +
           kFolderIcon + "<span>" + header + "</span></header>\n" + body + "\n</main><script>\n" + script +
           "\n</script></body></html>\n";
}

}  // namespace vesk::mail
