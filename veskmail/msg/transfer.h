#pragma once
// Content-Transfer-Encoding: base64 and quoted-printable bodies decoded, all
// others passed through. Decoding never fails: a damaged body gives what
// could be read up to the damage.

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk::msg::internal {

// The bytes of a part after its transfer decoding; a body that needs none
// stays a view of the input.
class Decoded {
public:
    static Decoded view(std::string_view bytes) { return Decoded(bytes, {}, false); }
    static Decoded owned(std::string bytes) { return Decoded({}, std::move(bytes), true); }
    std::string_view bytes() const { return owned_ ? std::string_view(storage_) : view_; }

private:
    Decoded(std::string_view view, std::string storage, bool owned)
        : view_(view), storage_(std::move(storage)), owned_(owned) {}
    std::string_view view_;
    std::string storage_;
    bool owned_;
};

// The value of one hexadecimal digit of either case, or -1.
int hexValue(char c);

// Drops tab, line feed, carriage return and space.
std::string stripSpace(std::string_view text);
// Standard base64 up to the first "=" or foreign character; a cut-off last
// group still gives its whole bytes. At most limit bytes come out.
std::string base64Decode(std::string_view text, std::size_t limit);
// RFC 2045 quoted-printable; an "=" that starts no escape stays as it is.
std::string quotedPrintableDecode(std::string_view text, std::size_t limit);

// Whether the encoding needs decoding (base64, quoted-printable) or passes bytes through.
bool decodes(std::string_view encoding);
// At most limit bytes of a body under its Content-Transfer-Encoding value.
Decoded transfer(std::string_view body, std::string_view encoding, std::size_t limit);

}  // namespace vesk::msg::internal
