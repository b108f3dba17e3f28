#pragma once
// The text side of the book view, free of any item: plain-text books as
// HTML, the default style sheet, and the sentence around a span of text.
#include <QString>

namespace book {

// Paragraphs at blank lines (which may hold white space), single line breaks
// kept; the text is escaped, so markup in it shows as written.
QString textToHtml(QString text);

// The built-in rules for a font size, followed by the reader's own.
QString styleSheet(int fontSize, const QString &bookCss);

struct Sentence {
    int from = -1;  // first character, after leading white space
    int to = -1;    // end, exclusive: after the full stop
    QString text;   // trimmed; empty when there is no sentence
};

// The sentence or sentences covering text positions a and b.
Sentence sentenceAround(const QString &text, int a, int b);

}  // namespace book
