// A stored AI key file: any bytes, opened with one fixed secret.
// Properties: a sealed form opens only to the key it was made from; a
// bare key reads back as its trimmed text; changing a sealed byte never
// opens to a different key.
#include <cstdlib>
#include <string>

#include <QDir>
#include <QFile>

#include "fuzz/support/fuzz_support.h"
#include "shell/tools/ai_key_file.h"

namespace {

QString secretPath()
{
    static const QString path = [] {
        char folder[] = "/tmp/vesk-key-fuzz-XXXXXX";
        const char *made = ::mkdtemp(folder);
        return made ? QString::fromLocal8Bit(made) + QStringLiteral("/secret") : QString();
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString secret = secretPath();
    const QByteArray stored(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString key = ai_key::unseal(stored, secret);
    if (!stored.trimmed().startsWith(ai_key::kMarker))
        VESK_FUZZ_CHECK(key == QString::fromUtf8(stored.trimmed()), "a bare key changed on reading");

    const QString asKey = QString::fromUtf8(stored).simplified().remove(QLatin1Char(' '));
    if (asKey.isEmpty())
        return 0;
    QByteArray sealed = ai_key::seal(asKey, secret);
    VESK_FUZZ_CHECK(!sealed.isEmpty(), "a key could not be sealed");
    VESK_FUZZ_CHECK(ai_key::unseal(sealed, secret) == asKey, "a sealed key did not open to itself");
    const QByteArray body = sealed.mid(qsizetype(sizeof(ai_key::kMarker)) - 1);
    VESK_FUZZ_CHECK(!body.contains(asKey.toUtf8()) || asKey.size() < 8, "the sealed form holds the key");
    const qsizetype at = qsizetype(sizeof(ai_key::kMarker)) + qsizetype(size) % (sealed.size() - qsizetype(sizeof(ai_key::kMarker)));
    sealed[at] = sealed[at] == 'A' ? 'B' : 'A';
    const QString tampered = ai_key::unseal(sealed, secret);
    VESK_FUZZ_CHECK(tampered.isEmpty() || tampered == asKey, "a changed sealed key opened to another key");
    return 0;
}
