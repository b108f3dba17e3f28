/*
 * Turns a print request and a printer's abilities into decisions, one small function per question.
 * The pages are clamped first, because whether the range is partial helps pick the route; the
 * route then governs resolution and colour. Paper inches times resolution give the pixel size,
 * which has to pass the memory check before an image of that size is made. The remaining functions
 * write the request and the page range as text.
 */
#include "shell/tools/printer_plan.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace printplan {

namespace {

constexpr double inchesPerMillimetre = 0.03937007874015748;
constexpr int jpegResolution = 200;
constexpr int preferredResolution = 300;

int roundHalfAway(double value) { return int(std::lround(value)); }

}  // namespace

PageRange clampPages(const QVariantMap &opts, int pageCount)
{
    PageRange range;
    range.from = std::max(std::min(opts.value(QStringLiteral("from"), 1).toInt(), pageCount), 1);
    // The lower bound is the clamped start, so a reversed range shrinks to one page: from 6 to 4
    // of 10 gives 6-6.
    range.to = std::max(std::min(opts.value(QStringLiteral("to"), pageCount).toInt(), pageCount), range.from);
    range.partial = range.from > 1 || range.to != pageCount;
    return range;
}

Route chooseRoute(const QStringList &formats, bool pageRanges, bool partial)
{
    const bool pdf = formats.contains(QStringLiteral("application/pdf"));
    if (pdf && !partial)
        return Route::Pdf;
    if (pdf && pageRanges)
        return Route::PdfRange;
    if (formats.contains(QStringLiteral("image/pwg-raster")))
        return Route::PwgRaster;
    if (formats.contains(QStringLiteral("image/jpeg")))
        return Route::Jpeg;
    // With PDF on offer, this point means a partial job, no page picking and no rendered format to
    // fall back on.
    return pdf ? Route::NoRange : Route::NoFormat;
}

QSizeF mediaSizeInches(const QString &media)
{
    static const QRegularExpression pattern(QStringLiteral("_([\\d.]+)x([\\d.]+)(in|mm)$"));
    const QSizeF letter(8.5, 11);
    const QRegularExpressionMatch match = pattern.match(media);
    if (!match.hasMatch())
        return letter;
    bool wOk = false, hOk = false;
    const double w = match.captured(1).toDouble(&wOk);
    const double h = match.captured(2).toDouble(&hOk);
    // "1.2.3" or "0x0" name no paper.
    if (!wOk || !hOk || !(w > 0) || !(h > 0))
        return letter;
    const double scale = match.captured(3) == QLatin1String("mm") ? inchesPerMillimetre : 1.0;
    return QSizeF(w * scale, h * scale);
}

int chooseResolution(Route route, const QVariantList &pwgResolutions)
{
    if (route == Route::Jpeg)
        return jpegResolution;
    // The largest value under 300 and the smallest above it, with 0 for none yet. Lower wins over
    // higher: 200, 250 and 600 give 250, while 600 and 1200 give 600.
    int below = 0, smallest = 0;
    for (const QVariant &value : pwgResolutions) {
        const int dpi = value.toInt();
        if (dpi == preferredResolution)
            return dpi;
        if (dpi < preferredResolution)
            below = std::max(below, dpi);
        else
            smallest = smallest == 0 ? dpi : std::min(smallest, dpi);
    }
    if (below > 0)
        return below;
    return smallest > 0 ? smallest : preferredResolution;
}

bool chooseColour(Route route, bool asked, const QStringList &pwgTypes)
{
    // Raster pages are in colour only if the printer lists srgb_8; JPEG pages follow the wish
    // alone.
    if (route == Route::PwgRaster)
        return asked && pwgTypes.contains(QStringLiteral("srgb_8"));
    return asked;
}

QSize pixelSize(QSizeF inches, int dpi)
{
    return QSize(roundHalfAway(dpi * inches.width()), roundHalfAway(dpi * inches.height()));
}

bool fitsInMemory(QSize pixels)
{
    // Sides and area are separate limits: 9000 x 12000 passes on its sides but has 108 million
    // pixels, so it is refused.
    return pixels.width() > 0 && pixels.height() > 0 && pixels.width() <= maxPageSide &&
           pixels.height() <= maxPageSide && qint64(pixels.width()) * pixels.height() <= maxPagePixels;
}

QByteArray requestBytes(const QVariantMap &opts, const QString &file, const QString &format, const QString &pages)
{
    // Only these nine keys go out, whatever else opts holds. A missing "copies" becomes 1; other
    // missing values become "" or false.
    QJsonObject request;
    request.insert(QStringLiteral("uri"), opts.value(QStringLiteral("uri")).toString());
    request.insert(QStringLiteral("file"), file);
    request.insert(QStringLiteral("format"), format);
    request.insert(QStringLiteral("copies"), opts.value(QStringLiteral("copies"), 1).toInt());
    request.insert(QStringLiteral("sides"), opts.value(QStringLiteral("sides")).toString());
    request.insert(QStringLiteral("color"), opts.value(QStringLiteral("color")).toBool());
    request.insert(QStringLiteral("media"), opts.value(QStringLiteral("media")).toString());
    request.insert(QStringLiteral("pages"), pages);
    request.insert(QStringLiteral("name"), opts.value(QStringLiteral("name")).toString());
    return QJsonDocument(request).toJson(QJsonDocument::Compact);
}

QString rangeText(const PageRange &range) { return QStringLiteral("%1-%2").arg(range.from).arg(range.to); }

}  // namespace printplan
