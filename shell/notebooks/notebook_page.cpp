/*
 * Puts a page into its starting state.
 */
#include "shell/notebooks/notebook_page.h"

#include "shell/notebooks/page_render.h"

namespace notebook {

void addDefaultLayer(NotebookPage &page, QSize size, const QString &paper)
{
    page.size = size;
    page.paper = paper;
    PageLayer layer;
    layer.name = QStringLiteral("Layer 1");
    layer.image = blankLayerImage(size);
    // Replaces the whole stack, so any earlier layers and their ops are gone.
    page.layers = {layer};
    page.seq = 1;
}

}  // namespace notebook
