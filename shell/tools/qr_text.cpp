#include "shell/tools/qr_text.h"

#include <cctype>

QByteArray qrText(const QString &id)
{
    // QByteArray::fromPercentEncoding also turns "%" with non-hex characters
    // into bytes; only a "%" with two hex digits is an escape here.
    const QByteArray bytes = id.toUtf8();
    QByteArray decoded;
    decoded.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '%' && i + 2 < bytes.size() && std::isxdigit(static_cast<unsigned char>(bytes[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(bytes[i + 2]))) {
            decoded.append(static_cast<char>(QByteArray(bytes.constData() + i + 1, 2).toInt(nullptr, 16)));
            i += 2;
        } else {
            decoded.append(bytes[i]);
        }
    }
    return QString::fromUtf8(decoded).toUtf8();
}
