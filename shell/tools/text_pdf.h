#pragma once
// Text laid out on A4 pages as a PDF, for printing what is not a file yet.
#include <QString>

// Writes path from an HTML header followed by body, which is HTML when rich
// and otherwise plain text keeping its line breaks and runs of spaces.
// Replaces any file at path; false when no file was made.
bool writeTextPdf(const QString &path, const QString &title, const QString &header, const QString &body, bool rich);
