// A QR image id: any text. Properties: the text is valid UTF-8 and no
// longer than three bytes per character of the id.
#include <QString>

#include "fuzz/support/fuzz_support.h"
#include "shell/tools/qr_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString id = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray text = qrText(id);
    VESK_FUZZ_CHECK(QString::fromUtf8(text).toUtf8() == text, "the text is not UTF-8");
    VESK_FUZZ_CHECK(text.size() <= 3 * id.toUtf8().size(), "the text grew");
    return 0;
}
