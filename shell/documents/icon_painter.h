#pragma once
// The file-kind icons: vector drawings in the e-ink palette, in a design
// space of 96 x 80 units that stretches to the size asked for.
#include <QImage>
#include <QSize>
#include <QString>

namespace icons {

// The design space every icon is drawn in.
inline constexpr QSize designSize{96, 80};

// Kinds with a picture of their own; every other kind is a page.
// "pdf", "doc", "sheet", "slides", "text" and "code" decorate the page;
// any other kind gets the plain page, with a grey badge when labelled.
QImage paintIcon(const QString &kind, const QString &label, QSize size);

}  // namespace icons
