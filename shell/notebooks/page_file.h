#pragma once
// A page's files inside its notebook folder: the page file pages/<id>.json,
// the layer caches pages/<id>/L<i>.png and the shared assets assets/<name>.
#include <QString>

#include "shell/notebooks/notebook_page.h"

namespace notebook {

// Fills page from its page file. Layers whose cache is fresh (not older than
// the page file minus 5 s, of the page size) take it; the others are rebuilt
// from their ops. On false, error (when given) holds a sentence for the
// person and page must not be used.
bool loadPage(NotebookPage &page, const QString &notebookDir, const QString &pageId, QString *error = nullptr);

// Writes the missing assets, the caches of the layers that changed since they
// were last saved or loaded (touching the others) and then the page file,
// each through a ".tmp" sibling. The changed caches replace the previous
// ones only after the page file is in place, so a save cut short at any
// point leaves one page with its own caches. True when the page file was
// put in place; on false the old page file and its caches are still there.
bool savePage(NotebookPage &page, const QString &notebookDir, const QString &pageId);

}  // namespace notebook
