// What a phone sends the tablet's phone pages: contacts files and the names
// of uploaded files. The first byte picks the reader. Properties: nothing
// crashes; removing photos keeps every card and leaves no photo line;
// stored names are short, plain base names; cleaned paths stay clean.
#include <algorithm>
#include <cctype>
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "veskmail/cmd/vesk-mail/phone_contacts.h"
#include "veskmail/cmd/vesk-mail/phone_file_names.h"

using namespace vesk::mail;

namespace {

// Checks noPhotos() against its own input, then walks the cleaned text line by line and compares
// the first five bytes of each line with PHOTO in any letter case.
void contacts(std::string_view text) {
    const std::string clean = noPhotos(text);
    VESK_FUZZ_CHECK(cardCount(clean) == cardCount(text), "removing photos changed the number of cards");
    VESK_FUZZ_CHECK(clean.size() <= text.size(), "removing photos added text");
    // With <= an empty last line is looked at too; the loop still ends, because start then becomes
    // size + 1.
    for (std::size_t start = 0; start <= clean.size();) {
        auto end = clean.find('\n', start);
        if (end == std::string::npos)
            end = clean.size();
        // The min keeps the head inside its line, so a line holding just "PHO" is not joined with
        // the next one.
        std::string head = clean.substr(start, std::min<std::size_t>(5, end - start));
        for (char &c : head)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // "photo;x" gives the head "PHOTO" and fails here.
        VESK_FUZZ_CHECK(head != "PHOTO", "a photo line kept");
        start = end + 1;
    }
}

void fileName(std::string_view text) {
    const std::string name = cleanFileName(text);
    // Emptiness is tested first because front() below needs at least one character.
    VESK_FUZZ_CHECK(!name.empty() && name.size() <= 120, "name empty or over 120 bytes");
    VESK_FUZZ_CHECK(name.find_first_of("/\\:*?\"<>|") == std::string::npos, "a path or reserved character kept");
    VESK_FUZZ_CHECK(name.front() != '.', "a hidden name");
    // Bytes are taken unsigned, or the UTF-8 bytes from 0x80 up could count as negative and fail
    // the lower bound.
    for (const unsigned char c : name)
        VESK_FUZZ_CHECK(c >= 0x20 && c != 0x7F, "a control character kept");
}

void path(std::string_view text) {
    const std::string clean = cleanPath(text);
    VESK_FUZZ_CHECK(cleanPath(clean) == clean, "cleaning is not stable");
    VESK_FUZZ_CHECK(clean.find("//") == std::string::npos, "a double slash kept");
    VESK_FUZZ_CHECK(insideDir(clean, clean), "a folder outside itself");
    // Only a rooted path is searched for ".." parts; a relative one is done after the checks
    // above.
    if (clean.empty() || clean.front() != '/')
        return;
    // Starts behind the leading slash: "/a/.." gives "a" from 1 and ".." from 3, which fails.
    for (std::size_t start = 1; start <= clean.size();) {
        auto end = clean.find('/', start);
        if (end == std::string::npos)
            end = clean.size();
        // The whole part is compared, so a name such as "..a" passes.
        VESK_FUZZ_CHECK(clean.compare(start, end - start, "..") != 0, "a rooted path climbs");
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    // The byte that picks the reader is left out of the text; data[0] exists because empty input
    // has already returned.
    const std::string_view text = vesk::fuzz::asText(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: contacts(text); break;
    case 1: fileName(text); break;
    default: path(text); break;
    }
    return 0;
}
