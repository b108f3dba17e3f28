#pragma once
// The AI service key at rest: sealed with AES-256-GCM under a random secret
// kept in a 0600 file outside the data folder, so a copied data folder does
// not carry a usable key. This guards against casual copying only: anyone who
// can read both files can recover the key.
#include <QByteArray>
#include <QString>

namespace ai_key {

// The marker that opens a sealed key file; anything else is taken as a bare key.
inline constexpr char kMarker[] = "vesk-sealed-key:v1:";

// The stored form of key, creating the secret file when missing; empty
// when no secret could be read or made.
QByteArray seal(const QString &key, const QString &secretPath);

// The key held by a key file's content: a sealed form opened with the secret,
// or bare UTF-8 text; empty when a sealed form cannot be opened.
QString unseal(const QByteArray &stored, const QString &secretPath);

// Where the secret lives by default: the user's configuration folder.
QString defaultSecretPath();

}  // namespace ai_key
