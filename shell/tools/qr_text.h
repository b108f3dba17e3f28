#pragma once
// The text a QR image id stands for.
#include <QByteArray>
#include <QString>

// The id's UTF-8 with every "%" and two hex digits turned into that byte,
// read again as UTF-8 (bytes that are not UTF-8 become U+FFFD).
QByteArray qrText(const QString &id);
