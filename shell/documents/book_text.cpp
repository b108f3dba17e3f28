/*
 * Turns plain text into escaped HTML paragraphs, builds the style sheet for a font size, and finds
 * the sentence around two text positions. The functions share no changing state. Positions count
 * characters of the string passed in, so a result fits that same text alone.
 */
#include "shell/documents/book_text.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace book {
namespace {

constexpr QChar paragraphSeparator(0x2029);

bool endsSentence(QChar c)
{
    return c == QLatin1Char('.') || c == QLatin1Char('!') || c == QLatin1Char('?') || c == QLatin1Char('\n') ||
           c == paragraphSeparator;
}

}  // namespace

QString textToHtml(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    static const QRegularExpression blankLine(QStringLiteral("\n\\s*\n"));
    QString html = QStringLiteral("<html><body>");
    for (const QString &part : text.split(blankLine)) {
        const QString paragraph = part.trimmed();
        if (paragraph.isEmpty())
            continue;
        html += QStringLiteral("<p>") + paragraph.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br/>")) +
                QStringLiteral("</p>");
    }
    return html + QStringLiteral("</body></html>");
}

QString styleSheet(int fontSize, const QString &bookCss)
{
    // Size 34 gives 17 px after paragraphs and 34 px for the first-level heading and quotations.
    // bookCss is added after the arg() calls, so a percent sign or %1 in it stays as written.
    return QStringLiteral("p { margin-top: 0; margin-bottom: %1px; line-height: 125%; }"
                          "h1 { font-size: 160%; margin-bottom: %2px; } h2 { font-size: 130%; margin-bottom: %1px; }"
                          "h3 { font-size: 115%; } blockquote { margin-left: %2px; margin-right: %2px; }")
               .arg(fontSize / 2)
               .arg(fontSize) +
           bookCss;
}

Sentence sentenceAround(const QString &text, int a, int b)
{
    const int length = int(text.size());
    int start = std::clamp(std::min(a, b), 0, length);
    int end = std::clamp(std::max(a, b), 0, length);
    while (start > 0 && !endsSentence(text[start - 1]))
        --start;
    while (end < length && !endsSentence(text[end]))
        ++end;
    // A full stop belongs to the sentence, but a line end or paragraph separator does not, so an
    // underline ends with the words.
    if (end < length && text[end] != QLatin1Char('\n') && text[end] != paragraphSeparator)
        ++end;
    while (start < end && text[start].isSpace())
        ++start;
    const QString sentence = text.mid(start, end - start).trimmed();
    if (sentence.isEmpty())
        return {};
    return {start, end, sentence};
}

}  // namespace book
