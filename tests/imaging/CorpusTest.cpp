// The corpus scorer's arithmetic: a wrong match or distance would quietly move every baseline.

#include "Corpus.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace zanfo::corpus {
namespace {

TEST(Corpus, MatchesLinesOneToOneByBestIou)
{
    // The exact box takes the first truth line before the narrower one can; the double-width box,
    // at IoU 0.5 with both, is left the second; the box far off matches nothing.
    const std::vector<Line> truth = {{{0, 0, 100, 10}, "a"}, {{100, 0, 100, 10}, "b"}};
    const std::vector<Line> found = {
        {{0, 0, 90, 10}, ""}, {{0, 0, 100, 10}, ""}, {{0, 0, 200, 10}, ""}, {{300, 0, 10, 10}, ""}};
    const auto matches = matchLines(truth, found);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].found, 1u);
    EXPECT_DOUBLE_EQ(matches[0].iou, 1.0);
    EXPECT_EQ(matches[1].truth, 1u);
    EXPECT_EQ(matches[1].found, 2u);
    const Figures f = boxFigures(truth, found, "finder_");
    EXPECT_DOUBLE_EQ(f.at("finder_precision"), 0.5);
    EXPECT_DOUBLE_EQ(f.at("finder_recall"), 1.0);
}

TEST(Corpus, ComparesTextsAsTheScoringToolDoes)
{
    struct Case {
        const char *a, *b;
        size_t distance;
    } cases[] = {
        {"kitten", "sitting", 3},
        {"Caf\u00e9", "Cafe\u0301", 0},             // NFC
        {"  two   words ", "two words", 0},         // runs of white space
        {"\u8a2d\u5b9a", "\u8a2d\u5b9a\u3092", 1},  // code points, not bytes
        {"", "abc", 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(editDistance(comparable(c.a), comparable(c.b)), c.distance) << c.a << " / " << c.b;
}

TEST(Corpus, ReadingFiguresWeighLettersByTheTruthsLength)
{
    const std::vector<Line> truth = {{{0, 0, 10, 10}, "abcd"}, {{0, 20, 10, 10}, "efghijklmnop"}};
    const std::vector<Line> found = {{{0, 0, 10, 10}, "abXd"}, {{0, 20, 10, 5}, "efghijklmnop"}};
    const Figures f = readingFigures(truth, found);
    EXPECT_DOUBLE_EQ(f.at("cer"), 1.0 / 16);
    EXPECT_DOUBLE_EQ(f.at("mean_iou"), 0.75);
    EXPECT_DOUBLE_EQ(readingFigures(truth, {}).at("cer"), 1.0);
}

TEST(Corpus, TableKeepsEveryColumnAndHeldFiguresOnlyGetWorseBeyondTheirSlack)
{
    const std::string path = testing::TempDir() + "corpus-baseline.tsv";
    const Table table = {{"a@1x", {{"lines", 3}, {"precision", 0.5}, {"cer", 0.25}}}, {"b@2x", {{"lines", 1}}}};
    ASSERT_TRUE(writeTable(path, table));
    const auto read = readTable(path);
    std::remove(path.c_str());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, table);

    const std::vector<Tolerance> held = {{"precision", 0.01, true}, {"cer", 0.005, false}};
    EXPECT_TRUE(regressions({{"precision", 0.491}, {"cer", 0.254}}, table.at("a@1x"), held).empty());
    EXPECT_EQ(regressions({{"precision", 0.48}, {"cer", 0.26}}, table.at("a@1x"), held).size(), 2u);
    EXPECT_EQ(regressions({{"precision", 0.9}, {"cer", 0.0}}, table.at("b@2x"), held).size(), 2u);  // no baseline
}

}  // namespace
}  // namespace zanfo::corpus
