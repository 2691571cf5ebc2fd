/*
 * Checks how far a text block may grow to the left, to the right and downwards before it meets
 * something. Each case draws on a white page, builds a FreeSpace from the block and its
 * neighbours, adds claimed rectangles and then asks roomAround for the block at index 0. Expected
 * values are written as the raw distance minus Gap. The last test feeds in unusable blocks and
 * only demands that no room is negative.
 */
#include "imaging/FreeSpace.h"

#include "BufFixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace zanfo {
namespace {

using test::filledBuf;
using test::fillRect;

constexpr RGB White{255, 255, 255};
constexpr RGB Dark{30, 30, 30};
constexpr double Gap = 5;

TEST(FreeSpace, RoomEndsAtInkBackgroundChangesOtherBlocksAndClaims)
{
    // A 400 × 200 white page; the block under test is 20 to 80 across, 40 to 56 down.
    const Rect block{20, 40, 60, 16};
    // For the block on an open page the raw distances are 20 to the left edge, 400 - 80 = 320 to
    // the right and 200 - 56 = 144 down. The value below is measured under the box widened by the
    // side rooms, belowOwn under the block's own columns only.
    struct Case {
        const char* name;
        void (*draw)(Buf&);
        std::vector<Rect> others;
        std::vector<Rect> claims;
        Room expected;
        float tolerance = 30;
    } cases[] = {
        {"open page: the picture's edges", [](Buf&) {}, {}, {}, {20 - Gap, 320 - Gap, 144 - Gap, 144 - Gap}},
        {"a sidebar's edge",
         [](Buf& b) {
             // This tint is 19, 19 and 15 away from white, so it exceeds the tolerance of 30 only
             // when the channels are taken together. The room ends at 150 - 80 = 70.
             fillRect(b, 150, 0, 250, 200, {236, 236, 240});
         },
         {},
         {},
         {20 - Gap, 70 - Gap, 144 - Gap, 144 - Gap}},
        {"an icon in the line's rows",
         [](Buf& b) { fillRect(b, 200, 50, 16, 16, Dark); },
         {},
         {},
         {20 - Gap, 120 - Gap, 144 - Gap, 144 - Gap}},
        {"an icon below the widened box, not below the block",
         [](Buf& b) { fillRect(b, 200, 100, 16, 16, Dark); },
         {},
         {},
         {20 - Gap, 320 - Gap, 44 - Gap, 144 - Gap}},
        {"a faint border is background",
         [](Buf& b) {
             // At 5, 5 and 7 from white, this line stays within the tolerance and the room runs on
             // to the picture's edge.
             fillRect(b, 150, 0, 1, 200, {250, 250, 248});
         },
         {},
         {},
         {20 - Gap, 320 - Gap, 144 - Gap, 144 - Gap}},
        {"another block's box, although erased",
         [](Buf&) {},
         {{120, 50, 60, 16}},
         {},
         {20 - Gap, 40 - Gap, 144 - Gap, 144 - Gap}},
        {"a rectangle claimed by an earlier translation",
         [](Buf&) {},
         {},
         {{10, 90, 40, 20}},
         {20 - Gap, 320 - Gap, 34 - Gap, 34 - Gap}},
        {"on a texture, any colour is free: only other text ends the room",
         [](Buf& b) { fillRect(b, 200, 50, 16, 16, Dark); },
         {{20, 150, 60, 16}},
         {},
         {20 - Gap, 320 - Gap, 94 - Gap, 94 - Gap},
         std::numeric_limits<float>::infinity()},
        {"no room is negative",
         [](Buf& b) { fillRect(b, 82, 0, 2, 200, Dark); },
         {},
         {},
         {20 - Gap, 0, 144 - Gap, 144 - Gap}},
    };
    for (const auto& c : cases) {
        Buf buf = filledBuf(400, 200, White);
        c.draw(buf);
        std::vector<Rect> blocks{block};
        // The block under test must stay first, because roomAround is asked for index 0.
        blocks.insert(blocks.end(), c.others.begin(), c.others.end());
        FreeSpace space(buf, blocks);
        for (const Rect& claimed : c.claims)
            space.claim(claimed);
        // In the last case the stripe starts 2 to the right of the block; less the gap of 5 that
        // would be -3, and 0 is expected.
        const Room room = space.roomAround(0, White, c.tolerance, Gap);
        EXPECT_DOUBLE_EQ(room.left, c.expected.left) << c.name;
        EXPECT_DOUBLE_EQ(room.right, c.expected.right) << c.name;
        EXPECT_DOUBLE_EQ(room.below, c.expected.below) << c.name;
        EXPECT_DOUBLE_EQ(room.belowOwn, c.expected.belowOwn) << c.name;
    }
}

TEST(FreeSpace, BadBlocksGetNoRoom)
{
    const Buf buf = filledBuf(100, 50, White);
    const FreeSpace space(buf, {{-500, -500, 10, 10}, {1e12, 1e12, 5, 5}, {20, 20, 0, 0}});
    // The loop runs to 4 with only three blocks, so an index past the end is covered too. The
    // others lie outside the picture, have coordinates far beyond the range of int, or have no
    // size.
    for (size_t i = 0; i < 4; ++i) {
        const Room room = space.roomAround(i, White, 30, Gap);
        EXPECT_GE(room.left, 0) << i;
        EXPECT_GE(room.right, 0) << i;
        EXPECT_GE(room.below, 0) << i;
        EXPECT_GE(room.belowOwn, 0) << i;
    }
}

}  // namespace
}  // namespace zanfo
