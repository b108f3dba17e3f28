#pragma once
// The recogniser's forward pass: four 3 x 3 convolutions with two poolings,
// two dense layers and a softmax, every sum a chain of single-precision
// fused multiply-adds in a fixed order so the answers match the tablet's.
#include <vector>

#include "shell/tools/ink/ink_model.h"
#include "shell/tools/ink/ink_raster.h"

namespace ink {

struct Reading {
    std::vector<float> probabilities;  // one per class
    std::vector<float> features;       // dense layer 1 after ReLU
};

// model.networkSound() must hold.
Reading runNetwork(const InkModel &model, const Raster &raster);

// Strokes to reading in one step; nothing when no stroke is usable.
bool readStrokes(const InkModel &model, const Strokes &strokes, Reading &reading);

}  // namespace ink
