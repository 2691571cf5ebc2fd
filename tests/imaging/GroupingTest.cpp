/*
 * Checks how recognised lines of text are gathered into blocks, first by rectangles alone, then by
 * what the text says, and finally by how the lines look. groupLineIndices returns blocks in the
 * order they were opened, each as positions in the input; groupLines returns the lines themselves,
 * which blockText then joins. Looks are passed as a second list that runs parallel to the lines.
 * The remaining tests take finished blocks and ask whether they read as a list, are set in fixed
 * pitch, and what their bounds and mean height are.
 */
#include "imaging/Grouping.h"

#include <gtest/gtest.h>

namespace zanfo {
namespace {

// A line without text unless given: then only its rectangle counts.
TextLine at(double x, double y, double w, double h, std::string text = "")
{
    return {std::move(text), {x, y, w, h}};
}

using Indices = std::vector<std::vector<size_t>>;

TEST(Grouping, TwoLineBounds)
{
    // The first line is always (10, 100, 200, 20) unless the case says otherwise; all bounds strict.
    struct Case {
        const char* name;
        TextLine first, second;
        bool grouped;
    } cases[] = {
        {"gap 10 < 15", at(10, 100, 200, 20), at(10, 130, 200, 20), true},
        {"gap exactly 0.75 m", at(10, 100, 200, 20), at(10, 135, 200, 20), false},
        {"gap just under 0.75 m", at(10, 100, 200, 20), at(10, 134.99, 200, 20), true},
        {"overlap exactly 0.5 m", at(10, 100, 200, 20), at(10, 110, 200, 20), false},
        {"overlap a little less", at(10, 100, 200, 20), at(10, 110.01, 200, 20), true},
        {"20 under 15 (ratio 1.333)", at(10, 100, 200, 15), at(10, 120, 200, 20), false},
        {"15 under 20 (ratio 0.75)", at(10, 100, 200, 20), at(10, 125, 200, 15), false},
        {"19 under 20", at(10, 100, 200, 20), at(10, 125, 200, 19), true},
        {"same left edge only", at(10, 100, 400, 20), at(10, 125, 100, 20), true},
        {"same right edge only", at(10, 100, 400, 20), at(310, 125, 100, 20), true},
        {"same centre only (centred title)", at(100, 100, 400, 20), at(250, 125, 100, 20), true},
        {"no edge within 1.2 m", at(10, 100, 100, 20), at(200, 125, 100, 20), false},
        {"left edges 23.9 apart", at(10, 100, 100, 20), at(33.9, 125, 300, 20), true},
        {"left edges 24 apart", at(10, 100, 100, 20), at(34, 125, 300, 20), false},
        {"zero-height last line takes nothing", at(10, 100, 200, 0), at(10, 105, 200, 20), false},
    };
    for (const auto& c : cases) {
        // The lines carry no text, so the rules about words and wrapping have nothing to work on
        // and the rectangles decide.
        const auto blocks = groupLineIndices({c.first, c.second});
        EXPECT_EQ(blocks.size(), c.grouped ? 1u : 2u) << c.name;
    }
}

TEST(Grouping, EmptyAndSingle)
{
    EXPECT_TRUE(groupLines({}).empty());
    const auto blocks = groupLines({at(0, 0, 50, 10, "only")});
    // ASSERT stops the test here if the count is wrong; going on would index into an empty vector.
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].lines[0].text, "only");
}

TEST(Grouping, OutOfOrderLinesComeOutTopDown)
{
    const std::vector<TextLine> lines{at(10, 150, 200, 20, "third"), at(10, 100, 200, 20, "first"),
                                      at(10, 125, 200, 20, "second")};
    // Lines are taken by their tops, 100, 125 and 150, but the result keeps naming them by their
    // input positions, hence 1, 2, 0.
    EXPECT_EQ(groupLineIndices(lines), (Indices{{1, 2, 0}}));
    const auto blocks = groupLines(lines);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blockText(blocks[0]), "first second third");
}

TEST(Grouping, ColumnsStayApartAndTheNewestBlockWins)
{
    // Two columns whose lines interleave vertically: each line finds its own column's block.
    const std::vector<TextLine> columns{at(10, 100, 300, 20, "L1"), at(500, 105, 300, 20, "R1"),
                                        at(10, 125, 280, 20, "L2"), at(500, 130, 290, 20, "R2"),
                                        at(10, 150, 250, 20, "L3")};
    // L2 comes after R1 from top to bottom, so an older block has to stay open while another
    // column is being filled.
    EXPECT_EQ(groupLineIndices(columns), (Indices{{0, 2, 4}, {1, 3}}));

    // A line that could continue two blocks joins the one opened last.
    const std::vector<TextLine> both{at(10, 100, 200, 20, "A"), at(30, 104, 200, 20, "B"), at(20, 128, 200, 20, "C")};
    EXPECT_EQ(groupLineIndices(both), (Indices{{0}, {1, 2}}));
}

TEST(Grouping, EqualTopsKeepRecognitionOrder)
{
    // Both tops are 100, so the order by top has to be stable: the right-hand line was recognised
    // first and its block stays first, although it stands further right.
    const std::vector<TextLine> lines{at(600, 100, 100, 20, "right"), at(10, 100, 100, 20, "left")};
    EXPECT_EQ(groupLineIndices(lines), (Indices{{0}, {1}}));
}

TEST(Grouping, RaggedRightParagraphDriftsLineByLine)
{
    // Each line is compared with the block's last line only, so a right-aligned paragraph whose right
    // edge drifts by less than 1.2 m per line stays one block.
    const std::vector<TextLine> lines{at(100, 100, 300, 20), at(120, 125, 300, 20), at(140, 150, 300, 20),
                                      at(160, 175, 300, 20)};
    // Each step is 20, under the limit of 24, while the last line stands 60 away from the first.
    // Measured against the first line, the third would already be 40 off and drop out.
    EXPECT_EQ(groupLineIndices(lines), (Indices{{0, 1, 2, 3}}));
}

TEST(Grouping, WrappedParagraphsJoinButListsOfShortItemsDoNot)
{
    // Lines 20 high, 25 apart: the rectangles alone would join every pair.
    struct Case {
        // The test for a list is whether the next line's first word would still have fitted on the
        // line above; if so, the break was intended. "1.2." would easily fit beside the 120 wide
        // "1.1. Origins", because the block's second line reaches 290. "Sent" still joins "Inbox",
        // since the line above it is the wider one and shows no free room.
        const char* name;
        std::vector<TextLine> lines;
        Indices expected;
    } cases[] = {
        {"a wrapped paragraph",
         {at(10, 100, 400, 20, "The quick brown fox jumps over the lazy"),
          at(10, 125, 400, 20, "dog and keeps running far"), at(10, 150, 120, 20, "into the wood.")},
         {{0, 1, 2}}},
        {"a list of short items: each next word would have fitted",
         {at(10, 100, 180, 20, "Inbox"), at(10, 125, 60, 20, "Sent"), at(10, 150, 300, 20, "Archived conversations")},
         {{0, 1}, {2}}},
        {"a table of contents: an entry under a shorter one",
         {at(10, 100, 120, 20, "1.1. Origins"), at(10, 125, 290, 20, "1.2. Where the team stands today")},
         {{0}, {1}}},
        {"lines of one pitch (code, terminal output) join whatever their lengths",
         {at(10, 100, 400, 20, "dpkg-source: info: extracting"), at(10, 125, 55, 20, "$ ls")},
         {{0, 1}}},
        {"text without spaces wraps anywhere",
         {at(10, 100, 400, 20, "週ごとの歩数や距離をグラフで確認でき"), at(10, 125, 100, 20, "できます。")},
         {{0, 1}}},
    };
    // The terminal lines do not set fixedPitch; their pitch shows in the widths. 400 over 29
    // characters and 55 over 4 both give about 13.8, so a short line above or below says nothing
    // about a paragraph's end.
    for (const auto& c : cases)
        EXPECT_EQ(groupLineIndices(c.lines), c.expected) << c.name;
}

TEST(Grouping, LinesThatLookDifferentStayApart)
{
    // A mail list row: sender, subject and preview stand as close as a paragraph's lines, and each
    // line is full, but their looks differ. Sizes in pixels.
    const std::vector<TextLine> row{at(10, 100, 300, 14, "Marie Dubois wrote to the team"),
                                    at(10, 120, 300, 14, "Quarterly report and next steps"),
                                    at(10, 140, 300, 14, "Hello all, please find attached the")};
    const LineLook regular{16, {40, 40, 40}, 0.08, false};
    // The looks on a coloured ground differ from regular in flatGround alone, so a split between
    // them can only come from the background. The last one has no size or text colour of its own.
    LineLook onRed = regular, onWhite = regular, onTint = regular, unsizedOnRed;
    onRed.flatGround = {199, 0, 54};
    onWhite.flatGround = {255, 255, 255};
    onTint.flatGround = {245, 247, 250};
    LineLook onStripe = regular;
    // This grey is 34 per channel away from white, as strong as table stripes get here, and still
    // must not split a block.
    onStripe.flatGround = {221, 221, 221};
    unsizedOnRed.flatGround = onRed.flatGround;
    struct Case {
        // Against a size of 16, 17.6 still joins and 19 does not. Weight separates lines only if
        // the bold flag differs and the third value is clearly apart: 0.14 against 0.08 splits,
        // 0.1 does not, and 0.05 without a bold flag does not either. A background counts only
        // where both lines have one, so a line without it joins its neighbours.
        const char* name;
        std::vector<LineLook> looks;
        Indices expected;
    } cases[] = {
        {"alike: one block", {regular, regular, regular}, {{0, 1, 2}}},
        {"bold sender", {{16, {40, 40, 40}, 0.14, true}, regular, regular}, {{0}, {1, 2}}},
        {"grey preview", {regular, regular, {16, {140, 140, 140}, 0.08}}, {{0, 1}, {2}}},
        {"larger sender: 16 % apart", {{19, {40, 40, 40}, 0.08}, regular, regular}, {{0}, {1, 2}}},
        {"sizes 10 % apart still join", {{17.6, {40, 40, 40}, 0.08}, regular, regular}, {{0, 1, 2}}},
        {"bold by a hair: within the scatter", {{16, {40, 40, 40}, 0.1, true}, regular, regular}, {{0, 1, 2}}},
        {"much lighter but neither bold", {regular, {16, {40, 40, 40}, 0.05, false}, regular}, {{0, 1, 2}}},
        {"an unmeasured line: the rectangles decide", {LineLook{}, regular, regular}, {{0, 1, 2}}},
        {"a header cell on red over cells on white", {onRed, onWhite, onWhite}, {{0}, {1, 2}}},
        {"an unmeasured size on red: its background still counts", {unsizedOnRed, onWhite, onWhite}, {{0}, {1, 2}}},
        {"a faint tint between lines: one block", {onWhite, onTint, onWhite}, {{0, 1, 2}}},
        {"striped rows: one block", {onWhite, onStripe, onWhite}, {{0, 1, 2}}},
        {"a textured background around one line tells nothing", {regular, onWhite, onWhite}, {{0, 1, 2}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(groupLineIndices(row, c.looks), c.expected) << c.name;
}

TEST(Grouping, EntriesOfAListJoinByTheirBaselinesButEntriesOfAMenuStayApart)
{
    // Text of 13 px, baselines 22 px (1.7 sizes) apart, as a card's list of features is set. A line
    // without descenders ends 3 px higher than one with, so the ink gaps are 10 and 12 px; the second
    // is wider than a paragraph's lines ever stand apart.
    auto entry = [](double x, double baseline, bool descends, const char* text) {
        // The top is always 9 above the baseline and only the bottom moves with descenders. Ink
        // gaps therefore vary from line to line although the baselines are evenly spaced.
        return at(x, baseline - 9, 80, descends ? 12 : 9, text);
    };
    auto look = [](double baseline) {
        LineLook l{13, {66, 76, 90}, 0.1, false};
        // The baseline is what lets such entries join; it has to match the one given to entry()
        // for the same line.
        l.baseline = baseline;
        return l;
    };
    const std::vector<TextLine> list{entry(80, 312, true, "100 GB Speicher"), entry(80, 334, false, "Zwei Geräte"),
                                     entry(80, 356, true, "Support per E-Mail")};
    const std::vector<LineLook> listLooks{look(312), look(334), look(356)};
    EXPECT_EQ(groupLineIndices(list, listLooks), (Indices{{0, 1, 2}})) << "a list";

    std::vector<TextLine> menu = list;
    std::vector<LineLook> menuLooks = listLooks;
    // The shortcut shares the third entry's baseline, which marks that entry as part of a row. It
    // then no longer joins by baseline, while the first two, with nothing beside them, still do.
    menu.push_back(entry(260, 356, false, "Ctrl+D"));  // a shortcut beside the third entry
    // Looks are matched to lines by position, so each added line needs its look added at the same
    // place.
    menuLooks.push_back(look(356));
    EXPECT_EQ(groupLineIndices(menu, menuLooks), (Indices{{0, 1}, {2}, {3}})) << "an entry with a shortcut";

    const std::vector<TextLine> spread{entry(80, 312, true, "Escritorio"), entry(80, 337, true, "Documentos")};
    // 25 px over a size of 13 is 1.92, against 22 over 13, or 1.69, in the list above. The limit
    // lies between the two.
    EXPECT_EQ(groupLineIndices(spread, {look(312), look(337)}), (Indices{{0}, {1}})) << "1.9 sizes apart";
}

TEST(Grouping, ShortEntriesEachBeginningWithACapitalReadAsAList)
{
    // Lines 20 high, 25 apart unless given, widths as given.
    auto block = [](std::vector<std::pair<double, const char*>> lines, double pitch = 25) {
        TextBlock b;
        double y = 100;
        // The pitch is added before use, so the first line stands at 100 plus the pitch. Only the
        // distances between lines matter here.
        for (const auto& [w, text] : lines)
            b.lines.push_back(at(10, y += pitch, w, 20, text));
        return b;
    };
    struct Case {
        // Two lines with the wider one first could be a wrapped title, so they count as a list
        // only if spaced widely: a pitch of 42 leaves a gap of 22, more than the height of 20,
        // while 25 leaves 5. With three lines the first may be the widest, as in the table of
        // contents. A leading digit does not spoil an entry.
        const char* name;
        TextBlock block;
        bool list;
    } cases[] = {
        {"a card's features", block({{96, "100 GB Speicher"}, {69, "Zwei Geräte"}, {107, "Support per E-Mail"}}), true},
        {"a table of contents",
         block({{150, "2. Who Is this Book For?"}, {120, "3. General Approach"}, {110, "4. Book Structure"}}), true},
        {"two entries, the first the widest: as a title wrapped", block({{80, "Disco externo"}, {30, "Red"}}), false},
        {"two entries, the first the widest, set apart further than they are high",
         block({{80, "Disco externo"}, {30, "Red"}}, 42), true},
        {"a sentence going on in lower case",
         block({{600, "Speichern Sie Dateien sicher und teilen Sie"}, {174, "mit Ihrem ganzen Team."}}), false},
        {"a German paragraph: capitals, but long lines",
         block({{934, "Mit der Veröffentlichung von Debian Lenny wurde das Namensschema geändert: für"},
                {1098, "Zwischenveröffentlichungen wurde nach der Veröffentlichung von Debian Lenny die Version"}}),
         false},
        {"a wrapped title: the first line full", block({{300, "Security Settings For"}, {120, "Shared Folders"}}),
         false},
        {"broken after a comma", block({{80, "Files, Folders,"}, {120, "Devices and Printers"}}), false},
        {"broken after a hyphen", block({{80, "Pre-"}, {120, "Release Notes"}}), false},
        {"no case: Japanese", block({{300, "週ごとの歩数や距離"}, {100, "できます。"}}), false},
        {"one line", block({{96, "100 GB Speicher"}}), false},
    };
    // Length is judged against height: the German lines are about 47 and 55 times as long as they
    // are high, while the longest entry of an accepted list is 7.5 times.
    for (const auto& c : cases)
        EXPECT_EQ(readsAsList(c.block), c.list) << c.name;
}

TEST(Grouping, LinesOfCodeGoLineByLine)
{
    std::vector<TextLine> code{at(10, 100, 400, 20, "dpkg-source: info: extracting foo in foo-1.0"),
                               at(10, 125, 300, 20, "dpkg-source: info: unpacking foo_1.0.orig.tar.gz")};
    // The loop takes each line by reference, or the flag would be set on copies and the vector
    // would stay unchanged.
    for (TextLine& line : code)
        line.fixedPitch = true;
    const auto blocks = groupLines(code);
    ASSERT_EQ(blocks.size(), 1u);
    // With the flag on each line, the block is marked lineByLine and blockText puts a line break
    // between the lines where prose gets a space.
    EXPECT_TRUE(blocks[0].lineByLine);
    EXPECT_EQ(blockText(blocks[0]),
              "dpkg-source: info: extracting foo in foo-1.0\ndpkg-source: info: unpacking foo_1.0.orig.tar.gz");

    std::vector<TextLine> mixed = code;
    // One line without the flag is enough to make the whole block count as prose.
    mixed[1].fixedPitch = false;  // prose after a line of code
    EXPECT_FALSE(setInFixedPitch(TextBlock{mixed}));
}

TEST(Grouping, BoundsAndMeanHeight)
{
    TextBlock block{{at(10, 100, 200, 20), at(5, 125, 100, 16), at(30, 146, 250, 18)}};
    // The box is the union of the lines: left edge 5, top 100, right edge 30 + 250 = 280 and
    // bottom 146 + 18 = 164, which gives 275 by 64. No single line supplies all four sides.
    EXPECT_EQ(blockBounds(block), (Rect{5, 100, 275, 64}));
    // (20 + 16 + 18) / 3 = 18; the gaps between the lines do not enter into it.
    EXPECT_DOUBLE_EQ(meanLineHeight(block), 18.0);
}

}  // namespace
}  // namespace zanfo
