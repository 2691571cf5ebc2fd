// Which readings stand, on readings recorded from the recogniser.

#include "imaging/reading/Chooser.h"

#include <gtest/gtest.h>

namespace zanfo::reading {
namespace {

// Builds a reading from the four values these tests vary and leaves its other fields at their
// defaults. Calls that pass only text and confidence stand for a Latin reading that no page model
// made.
Reading reading(const char* text, int confidence, bool cjk = false, bool pageModel = false)
{
    Reading r;
    r.text = text;
    r.confidence = confidence;
    r.cjk = cjk;
    r.pageModel = pageModel;
    return r;
}

// whyDropped returns no value for a reading that stands and the reason otherwise, so each row
// expects either null or the exact wording of the reason.
TEST(Chooser, SaysWhyALineDoesNotStand)
{
    // One line alone on the page, 18 pixels high.
    const std::vector<InkLine> alone = {{{10, 10, 80, 28}, false, 6, false}};
    struct Case {
        const char* name;
        Reading r;
        bool latinPage;
        const char* why;  // null: stands
    } cases[] = {
        {"a word read surely", reading("Save", 91), false, nullptr},
        {"nothing read", reading("  ", 95), false, "nothing read"},
        {"an unsure reading", reading("Zl", 40), false, "unsure"},
        {"an unsure one that reads as Latin words", reading("12 feb 2024", 55), false, nullptr},
        {"a lone letter read unsurely", reading("l", 70), false, "a lone mark: a speck or a piece of an icon"},
        {"a lone digit read surely", reading("7", 88), false, nullptr},
        {"two letters by a page model", reading("Il", 75, false, true), false,
         "a lone mark: a speck or a piece of an icon"},
        {"CJK read unsurely on a Latin page", reading("エー", 85, true), true, "unsure CJK on a Latin page"},
        {"a CJK word on a CJK page", reading("設定", 70, true), false, nullptr},
    };
    for (const Case& c : cases) {
        // The line is alone in the list, so no neighbour can be the cause of a drop; the reading
        // and the page's script decide each row.
        const auto why = whyDropped(c.r, 0, alone, std::nullopt, c.latinPage);
        if (c.why)
            EXPECT_EQ(why.value_or("stands"), c.why) << c.name;
        else
            EXPECT_FALSE(why) << c.name << ": " << *why;
    }
}

// The same mark with the same reading is judged at two places, so only its position can change the
// answer.
TEST(Chooser, AMarkWedgedBetweenTwoLinesIsALeftover)
{
    const std::vector<InkLine> lines = {
        {{10, 10, 300, 26}, false, 20, false},  // a line of text
        {{40, 27, 46, 33}, false, 1, false},    // descender and accent between
        {{10, 34, 300, 50}, false, 20, false},  // the next line
        {{400, 27, 406, 33}, false, 1, false},  // the same mark standing alone
    };
    // The mark spans rows 27 to 33, one pixel below the first line's end at 26 and one above the
    // next line's start at 34, and its columns 40 to 46 lie within their 10 to 300.
    EXPECT_EQ(whyDropped(reading("T", 90), 1, lines, 16, false), "a leftover between two lines");
    // Same rows and size, but it starts at column 400, past the end of both text lines at 300, so
    // nothing encloses it.
    EXPECT_FALSE(whyDropped(reading("T", 90), 3, lines, 16, false));
}

TEST(Chooser, ALatinRereadingStandsOnlyForTheSameWordToldBetter)
{
    EXPECT_TRUE(isLatinRereading(reading("libfoo", 90), "tibfoo"));
    EXPECT_FALSE(isLatinRereading(reading("libfoo", 40), "tibfoo")) << "unsure";
    EXPECT_FALSE(isLatinRereading(reading("lib foo", 90), "tibfoo")) << "two words";
    EXPECT_FALSE(isLatinRereading(reading("window", 90), "tibfoo")) << "another word";
    // A CJK character counts as stray between Latin letters, but not at the start of the word.
    EXPECT_TRUE(holdsStrayCjk("tibげoo"));
    EXPECT_FALSE(holdsStrayCjk("げtibfoo"));
    // The code reading stands at 70 against 75: it differs from the other only by an underscore in
    // place of a space, so lower confidence does not rule it out.
    EXPECT_TRUE(codeReadingStands(reading("system_u:object_r", 70), reading("system u:object r", 75)));
    EXPECT_FALSE(codeReadingStands(reading("systen_u", 70), reading("system u:object r", 75)));
}

TEST(Chooser, RulesOfTheCandidateTables)
{
    const InkLine twoPieces{{10, 10, 50, 30}, false, 2, false};  // 20 px high
    const InkLine onePiece{{10, 10, 40, 30}, false, 1, false};
    const InkLine low{{10, 10, 50, 24}, false, 3, false};  // 14 px, on a page of 20 px lines
    struct Case {
        const char* name;
        // The rules share one signature, so a single table can run them all.
        bool (*rule)(const LineFacts&, const Reading&, const Reading&);
        // A reference to one of the lines above, which must outlive the table.
        const InkLine& line;
        // The candidate comes first and the reading it would replace second; swapping them
        // reverses the question.
        Reading reading, kept;
        bool stands;
    } cases[] = {
        {"CJK surer than an unsure Latin reading", cjkStandsOverLatin, twoPieces, reading("設定", 70, true),
         reading("Ei", 40), true},
        {"CJK less sure", cjkStandsOverLatin, twoPieces, reading("設定", 35, true), reading("Ei", 40), false},
        {"one piece read as CJK, not surely", cjkStandsOverLatin, onePiece, reading("設", 70, true), reading("E", 40),
         false},
        {"one piece read as CJK surely", cjkStandsOverLatin, onePiece, reading("設", 85, true), reading("E", 40), true},
        {"a sure Latin reading of CJK characters", latinStandsOverCjk, twoPieces, reading("AF", 94),
         reading("入手", 76, true), false},
        {"a CJK reading with no CJK in it", latinStandsOverCjk, twoPieces, reading("libfoo-dev", 70),
         reading("tibfoo · dev", 85, true), true},
        {"a low Latin word on a CJK page", latinStandsOverCjk, low, reading("baz", 90), reading("巳", 75, true), true},
        {"a low line read unsurely as Latin", latinStandsOverCjk, low, reading("baz", 60), reading("巳", 75, true),
         false},
        {"a second look, surer", surer, twoPieces, reading("評価", 73, true), reading("評価", 50, true), true},
        {"code read with its underscores", codeStands, twoPieces, reading("system_u:object_r", 70),
         reading("system u:object r", 75), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.rule(LineFacts{c.line, true, 20}, c.reading, c.kept), c.stands) << c.name;
}

}  // namespace
}  // namespace zanfo::reading
