/*
 * Lays out a question, an optional picture and the answer as rich text and prints it to a new PDF.
 * The writing function picks a free file name first, then sets up the page, because the picture is
 * scaled to the text area left by the margins. The HTML refers to the picture by an internal
 * address, under which the image must be registered with the document before the HTML is set. The
 * footer's service name is derived from the configured base URL. Failures to make the folder or
 * find a name give an empty path.
 */
#include "shell/tools/answer_pdf.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>

namespace answer_pdf {
namespace {

constexpr int kLastNumber = 999;
constexpr int kStemLength = 60;
// Only a key shared by the HTML and the document's resource table; nothing is fetched from it.
const QString kPictureUrl = QStringLiteral("q://writing");

QString tr(const char *text) { return QCoreApplication::translate("AiHelper", text); }

QString title(const QString &question)
{
    const QString trimmed = question.trimmed();
    return trimmed.isEmpty() ? tr("AI answer") : trimmed;
}

// A bullet counts with or without a space after it, but a number needs one: "2) two" is a list
// line, "3.5 cm" is not.
bool isListLine(const QString &line)
{
    static const QRegularExpression numbered(QStringLiteral("^\\d+[.)] "));
    return line.startsWith(QChar(0x2022)) || numbered.match(line).hasMatch();
}

// Display name of the service a base URL selects, as vesk-ai names it.
QString serviceName(const QString &base)
{
    // Lower-casing makes the matches below independent of case, and also means that a host shown
    // as it stands appears in lower case.
    const QString lower = base.trimmed().toLower();
    if (lower.isEmpty() || lower.contains(QLatin1String("googleapis.com")))
        return QStringLiteral("Gemini");
    if (lower.contains(QLatin1String("anthropic")))
        return QStringLiteral("Claude");
    if (lower.contains(QLatin1String("openrouter.ai")))
        return QStringLiteral("OpenRouter");
    if (lower.contains(QLatin1String("openai.com")))
        return QStringLiteral("OpenAI");
    QString host = lower;
    for (const QLatin1String scheme : {QLatin1String("https://"), QLatin1String("http://")}) {
        if (host.startsWith(scheme)) {
            host.remove(0, scheme.size());
            break;
        }
    }
    if (const qsizetype slash = host.indexOf(QLatin1Char('/')); slash > 0)
        host.truncate(slash);
    return host;
}

}  // namespace

QString fileStem(const QString &title)
{
    static const QRegularExpression dropped(QStringLiteral("[?*\"<>|]"));
    static const QRegularExpression separators(QStringLiteral("[/\\\\:]"));
    // Whitespace is collapsed first so that tabs and line breaks become single spaces; the last
    // trim removes a space left at the end by dropped characters, as in "What ?".
    QString stem = title.simplified().remove(dropped).replace(separators, QStringLiteral("-")).trimmed();
    // Trimming again after the cut keeps a space from standing before the ellipsis, which comes on
    // top of the 60 characters.
    if (stem.size() > kStemLength)
        stem = stem.left(kStemLength).trimmed() + QChar(0x2026);
    return stem.isEmpty() ? QStringLiteral("AI answer") : stem;
}

QString freePath(const QString &dest, const QString &stem)
{
    QString path = dest + QLatin1Char('/') + stem + QStringLiteral(".pdf");
    // The first duplicate is numbered 2, the plain name counting as the first. When (999) exists
    // too, number becomes 1000 and the search ends empty.
    for (int number = 2; QFileInfo::exists(path); ++number) {
        if (number > kLastNumber)
            return {};
        path = dest + QLatin1Char('/') + stem + QStringLiteral(" (%1).pdf").arg(number);
    }
    return path;
}

QString footer(const QString &base)
{
    const QString name = serviceName(base);
    if (name == QLatin1String("Gemini"))
        return tr("Answered by Google Gemini. AI can make mistakes; check anything important.");
    return tr("Answered by %1. AI can make mistakes; check anything important.").arg(name);
}

QString pictureSize(const QSize &picture, const QSizeF &area)
{
    // A 450-pixel picture on an area 238.11 points wide takes 450 * 238.11 / 900 = 119.06, so half
    // the width; from 900 pixels on the area's width is the limit. The picture must not be empty,
    // as its width is a divisor below.
    const double width = std::min(area.width(), picture.width() * area.width() / 900.0);
    const double heightAtWidth = picture.height() * width / picture.width();
    // Only one dimension is given, so the other follows the picture's proportions. A 300 x 1200
    // picture would be 79 wide and 317 high, above 45 % of 450.71, so its height is set to 202
    // instead.
    if (heightAtWidth > 0.45 * area.height())
        return QStringLiteral("height='%1'").arg(int(0.45 * area.height()));
    return QStringLiteral("width='%1'").arg(int(width));
}

QString html(const QString &question, const QString &answer, const QString &pictureSize, const QString &footer)
{
    const QString asked = question.trimmed();
    QString page = QStringLiteral("<p style='margin:0; font-size:8pt; color:#1a1a80'>%1</p>")
                       .arg(tr("AI helper \u00b7 %1")
                                .arg(QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat))
                                .toHtmlEscaped());
    page += QStringLiteral("<h3 style='margin-top:8px; margin-bottom:4px; margin-left:0; margin-right:0'>%1</h3>")
                .arg(tr("Question").toHtmlEscaped());
    if (!pictureSize.isEmpty())
        page += QStringLiteral("<p style='margin-top:0; margin-bottom:4px'><img src='%1' %2></p>")
                    .arg(kPictureUrl, pictureSize);
    if (!asked.isEmpty())
        page += QStringLiteral("<p style='margin-top:0; margin-bottom:6px'><i>%1</i></p>").arg(asked.toHtmlEscaped());
    page += QStringLiteral("<hr><h3 style='margin-top:6px; margin-bottom:4px'>%1</h3>").arg(tr("Answer").toHtmlEscaped());
    // A run of blank lines, even with spaces in them, matches as one break and so gives a single
    // gap.
    static const QRegularExpression paragraphBreak(QStringLiteral("\\n\\s*\\n"));
    for (const QString &paragraph : answer.split(paragraphBreak, Qt::SkipEmptyParts)) {
        for (const QString &raw : paragraph.split(QLatin1Char('\n'))) {
            const QString line = raw.trimmed();
            if (line.isEmpty())
                continue;
            // The negative text indent pulls the first line back by 12px, so the marker stands at
            // 6px and wrapped lines at 18px.
            const QString indent = isListLine(line) ? QStringLiteral("margin-left:18px; text-indent:-12px")
                                                    : QStringLiteral("margin-left:0");
            // Both values go into one arg call, so a "%1" inside the answer is not taken for a
            // placeholder; escaping keeps its markup as visible text.
            page += QStringLiteral("<p style='margin-top:0; margin-bottom:4px; %1'>%2</p>")
                        .arg(indent, line.toHtmlEscaped());
        }
        page += QStringLiteral("<p style='margin:0; font-size:5pt'>&nbsp;</p>");
    }
    page += QStringLiteral("<p style='margin-top:10px; font-size:7.5pt; color:#1a1a80'>%1</p>")
                .arg(footer.toHtmlEscaped());
    return page;
}

QString write(const QString &question, const QString &answer, const QString &imagePath, const QString &dest,
              const QString &base)
{
    if (!QDir().mkpath(dest))
        return {};
    const QString path = freePath(dest, fileStem(title(question)));
    if (path.isEmpty())
        return {};
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QSizeF(100, 178), QPageSize::Millimeter, QStringLiteral("Tablet")));
    writer.setPageMargins(QMarginsF(8, 9, 8, 10), QPageLayout::Millimeter);
    writer.setResolution(300);
    writer.setTitle(title(question));
    writer.setCreator(QStringLiteral("Vellora AI helper"));

    QTextDocument document;
    document.setDocumentMargin(0);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10.5);
    document.setDefaultFont(font);

    // Must follow the page size and margins: 100 - 16 by 178 - 19 mm leaves 84 x 159 mm, about
    // 238.11 x 450.71 points.
    const QSizeF area = writer.pageLayout().paintRect(QPageLayout::Point).size();
    QString size;
    QImageReader reader(imagePath);
    // The format is judged by the file's bytes, so a misleading suffix does not matter.
    reader.setDecideFormatFromContent(true);
    // No path and an unreadable file both give a null image, and the page is then written without
    // a picture.
    const QImage picture = imagePath.isEmpty() ? QImage() : reader.read();
    if (!picture.isNull()) {
        document.addResource(QTextDocument::ImageResource, QUrl(kPictureUrl), picture);
        size = pictureSize(picture.size(), area);
    }
    // A document with a page size of its own is printed in those pages; without it, Qt would lay
    // the text out anew with extra margins.
    document.setPageSize(area);
    document.setHtml(html(question, answer, size, footer(base)));
    document.print(&writer);
    // print reports no result, so the presence of the file decides what the caller gets.
    return QFileInfo::exists(path) ? path : QString();
}

}  // namespace answer_pdf
