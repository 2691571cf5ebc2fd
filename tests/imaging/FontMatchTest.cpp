/*
 * Draws known text with known fonts and checks that the matcher finds the same family, weight and
 * slant from the pixels alone. The first tests cover what the rest depend on: that candidate names
 * resolve to real installed faces, and how pixels turn into ink values. The later ones pass
 * pictures from textPicture to matchFont or FontMatch::matchFonts and compare the Choice that
 * comes back; a default Choice stands for no match. Work done is measured by
 * FontMatch::counters().renderings, read before and after a call. The results depend on the fonts
 * installed on the machine.
 */
#include "imaging/FontMatch.h"

#include "BufFixtures.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace zanfo {
namespace {

using FontMatch::Choice;
using FontMatch::InkMap;

constexpr RGB White{255, 255, 255};
constexpr RGB Black{0, 0, 0};

// Qt names some families with their foundry ("P052 [UKWN]"); faces may come from two foundries.
QString withoutFoundry(const QString& family)
{
    // The space is part of the search, so it goes too: "P052 [UKWN]" has the match at index 4 and
    // becomes "P052". A name without a bracket gives -1 and is returned whole.
    const qsizetype bracket = family.indexOf(" [");
    return bracket < 0 ? family : family.left(bracket);
}

// A line of text drawn black on white into a buffer the way a screen shows it.
Buf textPicture(const std::string& text, const QFont& font, int width = 900, int height = 70)
{
    // A new QImage holds undefined pixels, so the white fill has to come before any drawing. The
    // baseline lies 50 down in the default height of 70, which leaves 20 rows for descenders.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(fontForDevice(font, image));
    painter.setPen(Qt::black);
    painter.drawText(QPointF(10, 50), QString::fromStdString(text));
    // Painting ends here so that the image is complete and no longer in use by the painter when
    // its pixels are read.
    painter.end();
    return *Buf::fromImage(image);
}

TEST(FontMatch, CandidateFontsResolveToInstalledSubstitutesWithAllFaces)
{
    // Which installed family each name draws with on this machine (scripts/setup installs them).
    const std::map<std::string, std::vector<QString>> expected = {
        {"System", {"Inter", "Adwaita Sans", "Cantarell"}},
        {"Helvetica Neue", {"Nimbus Sans", "TeX Gyre Heros"}},
        {"Arial", {"Arimo", "Liberation Sans"}},
        {"Georgia", {"DejaVu Serif", "Noto Serif"}},
        {"Times New Roman", {"Tinos", "Liberation Serif"}},
        {"Menlo", {"DejaVu Sans Mono"}},
        {"Avenir Next", {"Lato", "Carlito", "TeX Gyre Adventor"}},
        {"Futura", {"URW Gothic", "TeX Gyre Adventor"}},
        {"Palatino", {"P052", "TeX Gyre Pagella"}},
        {"Courier New", {"Cousine", "Liberation Mono"}},
        {"Verdana", {"DejaVu Sans"}},
        {"Trebuchet MS", {"DejaVu Sans", "Noto Sans"}},
    };
    for (const std::string& name : FontMatch::candidateFamilies()) {
        // QFontInfo reports the font Qt really picked, while QFont would only repeat the family
        // asked for.
        const QFontInfo regular(candidateFont(name, false, false, 20));
        const QString family = withoutFoundry(regular.family());
        std::printf("  %-16s -> %s\n", name.c_str(), qPrintable(regular.family()));
        // at() throws for a name that has no row in the table, so a new candidate family also
        // needs a row above.
        const auto& allowed = expected.at(name);
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), family), allowed.end())
            << name << " resolved to " << family.toStdString();
        // The allowed list may hold several families, but all four faces must come from the one
        // the regular face resolved to. Otherwise a family's bold or italic could silently be
        // drawn from another design.
        for (const bool bold : {false, true}) {
            for (const bool italic : {false, true}) {
                const QFontInfo info(candidateFont(name, bold, italic, 20));
                EXPECT_EQ(withoutFoundry(info.family()), family) << name << " bold " << bold << " italic " << italic;
                EXPECT_EQ(info.bold(), bold) << name;
                EXPECT_EQ(info.italic(), italic) << name;
                // A real face, not a synthesised one: its style name says so.
                const QString style = info.styleName();
                // Some families call their bold weight "Demi", so either word counts. The
                // comparison works both ways: a regular face whose style name contains one of them
                // fails as well.
                EXPECT_EQ(style.contains("Bold") || style.contains("Demi"), bold)
                    << name << ": " << style.toStdString();
                EXPECT_EQ(style.contains("Italic") || style.contains("Oblique"), italic)
                    << name << ": " << style.toStdString();
            }
        }
    }
}

TEST(FontMatch, UnknownFamilyIsTheSystemFontWithoutSlant)
{
    // Bold and italic are both requested, but only the weight and the size survive the fallback;
    // the slant is dropped. That is why the system font below is built with italic off.
    const QFont font = candidateFont("No Such Family Anywhere", true, true, 30);
    const QFont system = candidateFont("System", true, false, 30);
    EXPECT_EQ(font.family(), system.family());
    EXPECT_TRUE(font.bold());
    EXPECT_FALSE(font.italic());
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 30);
}

TEST(FontMatch, PictureInkIsDistanceOverContrast)
{
    // The ink colour differs from white only in red, by 200, which makes the values easy to
    // follow. Red 155 is 100 away and gives 0.5, red 254 is 1 away and gives 0.005, and black lies
    // further off than the ink colour itself, so it is capped at 1.
    Buf buf = test::filledBuf(4, 1, White);
    buf.setPixel(1, 0, 155, 255, 255);
    buf.setPixel(2, 0, 0, 0, 0);
    buf.setPixel(3, 0, 254, 255, 255);
    const InkMap m = FontMatch::inkMap(buf, 0, 0, 4, 1, White, {55, 255, 255});
    EXPECT_EQ(m.values, (std::vector<float>{0, 0.5f, 1, 0.005f}));
    const InkMap same = FontMatch::inkMap(buf, 0, 0, 4, 1, White, White);
    EXPECT_EQ(same.values, (std::vector<float>{0, 1, 1, 1})) << "fg = bg: contrast 1, any difference is full ink";
}

TEST(FontMatch, DeadEndsReturnTheDefaultWithoutRendering)
{
    // The picture holds perfectly matchable text, so each early return in the table comes from the
    // string or the crop and not from poor pixels. Inside the table, &text means this buffer, not
    // the string member of the same name.
    const Buf text = textPicture("Hello world", candidateFont("Times New Roman", false, false, 40));
    struct Case {
        const char* name;
        std::string text;
        Rect rect;
        const Buf* buf;
    } cases[] = {
        {"3 characters", "abc", {0, 0, 900, 70}, &text},
        {"two letters with blanks around", " \t ab\u00a0 ", {0, 0, 900, 70}, &text},
        {"crop 12 wide", "Hello world", {0, 0, 12, 70}, &text},
        {"crop 6 high", "Hello world", {0, 0, 900, 6}, &text},
        {"crop outside the picture", "Hello world", {1000, 0, 100, 70}, &text},
    };
    for (const auto& c : cases) {
        // Earlier matches in the same process may have raised the counter, so only the change
        // across the call is meaningful. An unchanged count shows that the call gave up before
        // trying any candidate.
        const long before = FontMatch::counters().renderings;
        EXPECT_EQ(matchFont(*c.buf, c.text, c.rect, White, Black), Choice{}) << c.name;
        EXPECT_EQ(FontMatch::counters().renderings, before) << c.name;
    }
    // Here both the text and the crop are acceptable and only the ink is lacking, so just the
    // result is checked, not the number of renderings.
    const Buf blank = test::filledBuf(200, 40, White);
    EXPECT_EQ(matchFont(blank, "Hello world", {0, 0, 200, 40}, White, Black), Choice{}) << "no inked cells";
}

TEST(FontMatch, RecognisesDistinctFamiliesWeightsAndSlant)
{
    struct Case {
        Choice truth;
    } cases[] = {
        {{"Times New Roman", false, false}}, {{"Courier New", false, false}}, {{"Menlo", false, false}},
        {{"Futura", false, false}},          {{"Georgia", true, false}},      {{"Times New Roman", false, true}},
    };
    const std::string text = "The quick brown fox jumps";
    for (const auto& c : cases) {
        const Buf buf = textPicture(text, candidateFont(c.truth.family, c.truth.bold, c.truth.italic, 40));
        const Choice got = matchFont(buf, text, {0, 0, 900, 70}, White, Black);
        EXPECT_EQ(got, c.truth) << c.truth.family << " bold " << c.truth.bold << " italic " << c.truth.italic << " -> "
                                << got.family << " " << got.bold << " " << got.italic;
    }
}

TEST(FontMatch, ManyBlocksAtOnceChooseAsOneByOne)
{
    // Four lines in different faces (one leaning, one repeated, one too short) in one picture.
    QImage image(900, 320, QImage::Format_RGB32);
    // Each line gets a band 60 high with its baseline 50 below the band's top. The fifth band ends
    // at 300, inside the 320 rows of the picture, and each request's rectangle covers exactly its
    // own band.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    const std::vector<std::pair<Choice, std::string>> lines = {
        {{"Georgia", false, false}, "Serif words on a line"},
        {{"Courier New", true, false}, "Typewriter text"},
        {{"Times New Roman", false, true}, "Leaning words here"},
        {{"Courier New", true, false}, "Typewriter text"},
        {{"Arial", false, false}, "abc"},
    };
    std::vector<FontMatch::Request> requests;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& [font, text] = lines[i];
        painter.setFont(fontForDevice(candidateFont(font.family, font.bold, font.italic, 36), image));
        painter.drawText(QPointF(10, 50 + 60 * double(i)), QString::fromStdString(text));
        requests.push_back({text, {0, 60 * double(i), 900, 60}, White, Black});
    }
    painter.end();
    const Buf buf = *Buf::fromImage(image);
    const auto together = FontMatch::matchFonts(buf, requests, true);
    ASSERT_EQ(together.size(), requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        // Matching one line alone serves as the reference, so this loop proves agreement and not
        // correctness.
        const Choice alone = matchFont(buf, requests[i].text, requests[i].rect, White, Black);
        EXPECT_EQ(together[i], alone) << requests[i].text;
    }
    // These two pin actual results, since both ways of matching could agree on a wrong answer: the
    // leaning line must come out italic, and "abc" is too short to be matched.
    EXPECT_TRUE(together[2].italic);
    EXPECT_EQ(together[4], Choice{});
}

TEST(FontMatch, UprightTextRendersOnlyUprightCandidates)
{
    const std::string text = "Upright sample text";
    const Buf buf = textPicture(text, candidateFont("Arial", false, false, 40));
    const long before = FontMatch::counters().renderings;
    const Choice got = matchFont(buf, text, {0, 0, 900, 70}, White, Black);
    EXPECT_FALSE(got.italic);
    // The table of expected families above has 12 names, and two upright weights of each make 24.
    // Rendering italics for all of them too would exceed the limit.
    EXPECT_LE(FontMatch::counters().renderings - before, 24);
}

TEST(FontMatch, DebugLineWhenVumDebugIsSetEvenEmpty)
{
    const std::string text = "Debug sample";
    const Buf buf = textPicture(text, candidateFont("Courier New", false, false, 40));
    // The variable is set to an empty string because its presence alone must switch the output on,
    // whatever its value.
    setenv("VUM_DEBUG", "", 1);
    testing::internal::CaptureStdout();
    matchFont(buf, text, {0, 0, 900, 70}, White, Black);
    const std::string out = testing::internal::GetCapturedStdout();
    // The environment belongs to the whole process, so the variable must go before the silent run
    // below and before any later test. That second run also shows that the variable is looked up
    // again and not remembered from an earlier call.
    unsetenv("VUM_DEBUG");
    // rfind with position 0 can only match at the start, so this is a prefix test: the line has to
    // begin with the chosen family.
    EXPECT_EQ(out.rfind("font Courier New ", 0), 0u) << out;
    EXPECT_NE(out.find("\u00abDebug sample\u00bb\n"), std::string::npos) << out;

    testing::internal::CaptureStdout();
    matchFont(buf, text, {0, 0, 900, 70}, White, Black);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace zanfo
