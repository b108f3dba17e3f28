#pragma once
// One undoable change of one layer: the pixels of the rectangle it changed
// and the op it appended. Undo and redo swap those pixels back and forth and
// take the op out or put it back; they never draw ops again.
#include <QImage>
#include <QRect>

#include "shell/notebooks/notebook_page.h"

namespace notebook {

struct UndoStep {
    int group = 0;  // 0: a step of its own; else shared by the steps of one action
    int layer = 0;
    QRect rect;     // page pixels, inside the layer raster
    QImage before;  // the raster inside rect before the change
    QImage after;   // filled while the step waits on the redo list
    PageOp op;      // found again on its layer by its n
};

}  // namespace notebook
