// File search; not built yet: every search finds nothing.
#include "shell/core/system.h"

void System::searchFiles(const QString &query) { emit filesFound(query, {}); }
