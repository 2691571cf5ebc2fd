/*
 * Pins down how a text block's alignment is judged, first from its own lines and the page width,
 * then for a single line also from neighbouring blocks and the room around it. The rectangles sit
 * just on either side of the limits, so a changed threshold shows up as a named case.
 */
#include "imaging/Alignment.h"

#include "BufFixtures.h"

#include <gtest/gtest.h>

namespace zanfo {
namespace {

using test::blockOf;

TEST(Alignment, FromTheBlocksOwnLines)
{
    struct Case {
        const char* name;
        std::vector<Rect> lines;
        // Rectangles are in pixels and the width in points. At scale 2 the line from 900 to 1100
        // has its centre at 1000 pixels, which is 500 points, the middle of the page.
        double scale, widthPts;
        Alignment expected;
    } cases[] = {
        {"shared left edges", {{10, 10, 200, 20}, {21.9, 40, 100, 20}}, 1, 1000, Alignment::Left},
        {"left edges 0.6 × height apart", {{10, 10, 200, 20}, {22, 40, 100, 20}}, 1, 1000, Alignment::Right},
        {"shared centres", {{10, 10, 200, 20}, {60, 40, 100, 20}}, 1, 1000, Alignment::Centre},
        {"neither: right, whatever the right edges",
         {{10, 10, 200, 20}, {100, 40, 300, 20}},
         1,
         1000,
         Alignment::Right},
        {"single line in the middle", {{450, 10, 100, 20}}, 1, 1000, Alignment::Centre},
        {"single line 3.9 % off the middle", {{489, 10, 100, 20}}, 1, 1000, Alignment::Centre},
        {"single line 4 % off the middle", {{490, 10, 100, 20}}, 1, 1000, Alignment::Left},
        {"single wide centred line starting at 8 %", {{80, 10, 840, 20}}, 1, 1000, Alignment::Left},
        {"single line at the left edge", {{5, 10, 100, 20}}, 1, 1000, Alignment::Left},
        {"single line centred at scale 2", {{900, 20, 200, 40}}, 2, 1000, Alignment::Centre},
        {"single line never right", {{880, 10, 100, 20}}, 1, 1000, Alignment::Left},
    };
    for (const auto& c : cases)
        EXPECT_EQ(blockAlignment(blockOf(c.lines), c.scale, c.widthPts), c.expected) << c.name;
}

TEST(Alignment, ASingleLineFollowsItsSurroundings)
{
    // The block under test is the first; the others are its neighbours. Lines are 20 high, on a page
    // 1000 wide where the tested line never sits in the middle.
    const Room open{100, 100, 0, 0};
    struct Case {
        const char* name;
        // Neighbours share an edge or a centre with the first block: 100 + 120 and 60 + 160 both
        // end at 220, and 100 + 60 and 130 + 30 both centre on 160.
        std::vector<std::vector<Rect>> blocks;
        // Even room alone does not centre a line: 100 and 100 gives Left, 12 and 14 gives Centre,
        // and 300 and 320 does so for a line in the middle of the page.
        Room room;
        Alignment expected;
    } cases[] = {
        {"alone", {{{100, 10, 120, 20}}}, open, Alignment::Left},
        {"form labels sharing right edges", {{{100, 10, 120, 20}}, {{60, 50, 160, 20}}}, open, Alignment::Right},
        {"check box labels sharing left edges", {{{100, 10, 120, 20}}, {{100, 50, 300, 20}}}, open, Alignment::Left},
        {"captions sharing centres", {{{100, 10, 120, 20}}, {{130, 50, 60, 20}}}, open, Alignment::Centre},
        {"a neighbour far below does not count", {{{100, 10, 120, 20}}, {{60, 200, 160, 20}}}, open, Alignment::Left},
        {"a neighbour of another size does not count",
         {{{100, 10, 120, 20}}, {{60, 50, 160, 40}}},
         open,
         Alignment::Left},
        {"centred on a button's plate", {{{100, 10, 120, 20}}}, {12, 14, 0, 0}, Alignment::Centre},
        {"near a plate's edge on one side only", {{{100, 10, 120, 20}}}, {4, 40, 0, 0}, Alignment::Left},
        {"in the middle of the capture, even room", {{{440, 10, 120, 20}}}, {300, 320, 0, 0}, Alignment::Centre},
        {"in the middle of the capture, room on one side", {{{440, 10, 120, 20}}}, {4, 320, 0, 0}, Alignment::Left},
        {"a paragraph keeps its lines' alignment",
         {{{100, 10, 200, 20}, {100, 40, 100, 20}}, {{0, 80, 300, 20}}},
         {12, 14, 0, 0},
         Alignment::Left},
    };
    for (const auto& c : cases) {
        // The order is kept, because index 0 below picks the block under test.
        std::vector<TextBlock> blocks;
        for (const auto& lines : c.blocks)
            blocks.push_back(blockOf(lines));
        EXPECT_EQ(alignmentOnPage(0, blocks, c.room, 1, 1000), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace zanfo
