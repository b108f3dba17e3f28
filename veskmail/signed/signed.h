#pragma once
// What vesk-update trusts: the install channel of this installation, the
// Ed25519-signed update notices of the update service, and the order of
// dotted version numbers.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "veskmail/base/result.h"

namespace vesk::signedupdate {

// The payload of a signed update notice.
struct Update {
    std::string Version;
    std::string File;
    std::string SHA256;
    std::int64_t Size = 0;
    std::string Notes;
    std::int64_t Published = 0;
    std::string MinOS;
    std::string MaxOS;
    std::string Channel;
    std::string Label;
};

using PublicKey = std::array<unsigned char, 32>;

// The install channel: VESK_PACKAGE, else the one package folder of the
// root, else its PROFILE file; empty when none of them names one clearly.
std::string Package(const std::string &root);

// Checks the signature of a "kind.payload.signature" token with the key,
// and only then decodes its payload into out.
base::Result<void> Verify(std::string_view publicKey, std::string_view kind, std::string_view token, Update &out);

// The key this program was built with.
base::Result<PublicKey> Builtin();
base::Result<PublicKey> ParsePublic(std::string_view text);

// -1, 0 or 1 as a is older than, equal to or newer than b.
int CompareVersions(std::string_view a, std::string_view b);

// The text of the built-in key, 44 characters of standard base64 or empty.
// The program supplies it at link time (the product its release key, the
// tests a key of their own).
extern const char *const kBuiltinPublicKeyText;

}  // namespace vesk::signedupdate
