/*
 * Turns the service key into text fit for disk and back, using AES-256-GCM from OpenSSL under a
 * random 32-byte secret kept in its own file. Sealing creates that secret on first use, while
 * opening only reads it, so losing the secret file leaves earlier sealed keys unreadable. Both
 * directions share one layout of nonce, ciphertext and tag, so a change on one side needs the same
 * change on the other. Failures come back as an empty value without saying which step failed.
 */
#include "shell/tools/ai_key_file.h"

#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace ai_key {
namespace {

constexpr int kSecretSize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

using Cipher = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// An unreadable file and one that is not exactly 32 bytes long give the same empty result.
QByteArray readSecret(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray secret = file.readAll();
    return secret.size() == kSecretSize ? secret : QByteArray();
}

QByteArray readOrMakeSecret(const QString &path)
{
    QByteArray secret = readSecret(path);
    // An existing file of the wrong size is left alone and yields empty, because a new secret
    // would make keys sealed under the old one unreadable.
    if (!secret.isEmpty() || QFileInfo::exists(path))
        return secret;
    secret.resize(kSecretSize);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(secret.data()), kSecretSize) != 1)
        return {};
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // NewOnly makes the open fail if the file has appeared since the check above, so another
    // writer's secret is not overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, owner) || !file.setPermissions(owner) ||
        file.write(secret) != kSecretSize)
        return {};
    return secret;
}

auto *bytes(QByteArray &data) { return reinterpret_cast<unsigned char *>(data.data()); }
auto *bytes(const QByteArray &data) { return reinterpret_cast<const unsigned char *>(data.constData()); }

}  // namespace

QByteArray seal(const QString &key, const QString &secretPath)
{
    const QByteArray secret = readOrMakeSecret(secretPath);
    if (secret.isEmpty())
        return {};
    const QByteArray plain = key.toUtf8();
    // GCM loses its protection when a nonce repeats under one secret, so each call draws a new one
    // and stores it with the result.
    QByteArray nonce(kNonceSize, '\0');
    if (RAND_bytes(bytes(nonce), kNonceSize) != 1)
        return {};
    QByteArray sealed(plain.size(), '\0');
    QByteArray tag(kTagSize, '\0');
    Cipher ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    int tail = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(secret), bytes(nonce)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), bytes(sealed), &length, bytes(plain), int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), bytes(sealed) + length, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) != 1)
        return {};
    // A 40-byte key gives 12 + 40 + 16 = 68 bytes, which is 92 base64 characters after the marker.
    return QByteArray(kMarker) + (nonce + sealed + tag).toBase64() + '\n';
}

QString unseal(const QByteArray &stored, const QString &secretPath)
{
    const QByteArray text = stored.trimmed();
    if (!text.startsWith(kMarker))
        return QString::fromUtf8(text);
    // sizeof counts the marker's closing zero byte, hence the minus one.
    const auto decoded = QByteArray::fromBase64Encoding(text.mid(int(sizeof(kMarker)) - 1),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray secret = readSecret(secretPath);
    // At least 28 bytes are needed for nonce and tag, which keeps the middle slice's length from
    // going negative.
    if (!decoded || decoded.decoded.size() < kNonceSize + kTagSize || secret.isEmpty())
        return {};
    const QByteArray &all = decoded.decoded;
    const QByteArray nonce = all.left(kNonceSize);
    const QByteArray sealed = all.mid(kNonceSize, all.size() - kNonceSize - kTagSize);
    QByteArray tag = all.right(kTagSize);
    QByteArray plain(sealed.size(), '\0');
    Cipher ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    int tail = 0;
    // The decrypted bytes are unproven until the final call has checked the tag, so the tag must
    // be set before it and a failure discards them.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(secret), bytes(nonce)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), bytes(plain), &length, bytes(sealed), int(sealed.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + length, &tail) != 1)
        return {};
    return QString::fromUtf8(plain);
}

QString defaultSecretPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/vellora/ai-secret");
}

}  // namespace ai_key
