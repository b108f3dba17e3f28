// The test build of vesk-update: it trusts the tests' key pair, and has no
// service of its own (the tests name theirs in VESK_UPDATE_URL).
#include "veskmail/cmd/vesk-update/settings.h"
#include "veskmail/signed/signed.h"
#include "veskmail/signed/testkit/signer.h"

const char *const vesk::signedupdate::kBuiltinPublicKeyText = vesk::signedupdate::testing::kTestPublicKeyText;
const char *const vesk::update::kBuiltinBaseUrl = "";
