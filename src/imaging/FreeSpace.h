#pragma once
// The free background around the blocks of an erased picture: where a translation longer than its
// source may run without covering other ink or leaving its own background. A sidebar label may run
// to the sidebar's edge, a button label to its plate's padding; nothing runs over another block or
// over a translation already placed.

#include "core/Records.h"
#include "imaging/Buf.h"

#include <vector>

namespace zanfo {

// Free distances beyond a block's box, in picture pixels, the keep-away gap already taken off.
struct Room {
    double left = 0, right = 0;  // beside the box, over the rows of its lines
    double below = 0;            // under the box widened by left and right
    double belowOwn = 0;         // under the box's own columns
};

class FreeSpace {
public:
    // `erased` is the picture with every block erased; `blocks` are the blocks' boxes, which stay
    // out of every other block's room although their text is gone.
    FreeSpace(const Buf& erased, std::vector<Rect> blocks);

    // The room around block `index` for text on `bg`. A pixel is free when it lies within
    // `tolerance` of bg (colourDistance; infinity takes every colour) and on no other block and no
    // claimed rectangle; `gap`
    // pixels are kept from whatever ends the room, the picture's edge included.
    Room roomAround(size_t index, const RGB& bg, float tolerance, double gap) const;

    // A rectangle drawn into: no later room takes it in.
    void claim(const Rect& drawn);

private:
    bool columnFree(int64_t x, int64_t y0, int64_t y1, const RGB& bg, float tolerance) const;
    bool rowFree(int64_t y, int64_t x0, int64_t x1, const RGB& bg, float tolerance) const;
    // The nearest edge of an obstacle met when moving from `box` in one direction.
    double obstacleRight(size_t index, const Rect& band) const;
    double obstacleLeft(size_t index, const Rect& band) const;
    double obstacleBelow(size_t index, const Rect& columns) const;
    bool isObstacle(size_t index, size_t other) const;

    const Buf& erased_;
    std::vector<Rect> obstacles_;  // the blocks first, then the claims
    size_t blockCount_;
};

}  // namespace zanfo
