#pragma once
// Gathering recognised lines into blocks: a paragraph, a caption or a wrapped button label is
// translated as one text and repainted into one frame. Purely geometric: only the rectangles count.

#include "core/Records.h"

#include <vector>

namespace zanfo {

// The blocks, as lists of indices into `lines`: blocks in the order they were opened (top to
// bottom), each block's lines top to bottom.
std::vector<std::vector<size_t>> groupLineIndices(const std::vector<TextLine>& lines);

std::vector<TextBlock> groupLines(const std::vector<TextLine>& lines);

// Mean of the block's line heights.
double meanLineHeight(const TextBlock& block);

// Union of the block's line rectangles.
Rect blockBounds(const TextBlock& block);

}  // namespace zanfo
