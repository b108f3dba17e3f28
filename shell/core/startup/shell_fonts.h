#pragma once
// Fonts of the installation and the interface's symbol fonts.
#include <QString>

namespace shellfonts {

// Adds every *.ttf and *.otf of the folder; makes "DejaVu Sans" the default
// font when it is installed.
void installApplicationFonts(const QString &folder);

// Adds symbols.ttf and symbols-Bold.ttf of the folder (path ending in "/") and
// makes their families fallbacks of every other family, so symbol glyphs that
// a text font lacks still show.
void installSymbolFonts(const QString &folder);

}  // namespace shellfonts
