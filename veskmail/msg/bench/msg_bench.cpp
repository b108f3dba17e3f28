// Cleaning and decoding cost on crafted and large mail: every pass must grow
// linearly with the input.

#include <benchmark/benchmark.h>

#include "veskmail/msg/clean.h"
#include "veskmail/msg/decode.h"

namespace {

using namespace vesk::msg;

// Unclosed elements followed by closing tags of a name never opened.
std::string craftedNesting(int depth) {
    // Each level adds ten bytes, "<span>" and "</b>", so depth 4096 makes about 40 KB. A cleaner
    // that searched all open elements for every stray closing tag would take quadratic time here.
    std::string html = "<div bgcolor=\"#000\">";
    for (int i = 0; i < depth; ++i)
        html += "<span>";
    for (int i = 0; i < depth; ++i)
        html += "</b>";
    return html + "</div><p style=\"color:#999\">after</p>";
}

// Every block carries a layout table, pale text, a hidden part and a web picture, so the cleaning
// steps have work throughout; the numbered URLs keep the pictures distinct.
std::string newsletter(int blocks) {
    std::string html = "<html><head><style>p{}</style></head><body>";
    for (int i = 0; i < blocks; ++i)
        html += "<table><tr><td style=\"color:#999\"><div style=\"display:none\">pre</div>"
                "<img src=\"https://img.example.com/" + std::to_string(i) + ".png\" alt=\"x\">"
                "<p>Text of block " + std::to_string(i) + " &amp; more</p></td></tr></table>";
    return html + "</body></html>";
}

void BM_CleanCraftedNesting(benchmark::State &state) {
    std::string html = craftedNesting(static_cast<int>(state.range(0)));
    // The input is built before the loop, so only the cleaning is timed. Both picture sources are
    // empty.
    for (auto _ : state)
        benchmark::DoNotOptimize(cleanHTMLWeb(html, {}, {}));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(html.size()));
    state.SetComplexityN(state.range(0));
}
// Runs depths 4096, 16384, 65536 and 262144; Complexity() fits a growth curve to the times and
// reports it, but fails nothing.
BENCHMARK(BM_CleanCraftedNesting)->RangeMultiplier(4)->Range(1 << 12, 1 << 18)->Complexity();

void BM_CleanNewsletter(benchmark::State &state) {
    std::string html = newsletter(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(cleanHTMLWeb(html, {}, {}));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(html.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CleanNewsletter)->RangeMultiplier(4)->Range(16, 4096)->Complexity();

void BM_ParseMultipart(benchmark::State &state) {
    std::string raw = "From: a@example.org\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n";
    // The number of parts stays at 50 and only their bodies grow, so the fit shows the cost per
    // body byte, not per part. "=E9" adds a non-ASCII byte to each, and the final "=" is a soft
    // line break.
    for (int i = 0; i < 50; ++i)
        raw += "--b\r\nContent-Type: text/plain; charset=iso-8859-2\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
               std::string(static_cast<std::size_t>(state.range(0)), 'q') + "=E9=\r\n\r\n";
    raw += "--b--\r\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseWeb(raw, ""));
    // With linear cost the bytes per second stay about level as the sizes grow.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(raw.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseMultipart)->RangeMultiplier(8)->Range(64, 1 << 15)->Complexity();

}  // namespace

BENCHMARK_MAIN();
