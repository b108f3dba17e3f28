/*
 * Holds the one shared clip, created on the first call.
 */
#include "shell/notebooks/clipboard.h"

namespace notebook {

Clip &drawingClipboard()
{
    static Clip clip;
    return clip;
}

}  // namespace notebook
