/*
 * Checks the text helpers that tidy recognised lines: conversion between UTF-8 and code points,
 * spacing and punctuation around CJK characters, hyphens, ellipses, shortcut names, character
 * counts and edit distance. Nearly all tests are tables of input and expected output, where the
 * rows that must stay unchanged matter as much as those that change, since they mark the limits of
 * each rule. Malformed bytes become U+FFFD rather than an error, and some tables include such
 * input to show that the helpers cope with it.
 */
#include "imaging/LineText.h"

#include <QString>

#include <gtest/gtest.h>

namespace zanfo {
namespace {

const std::string Replacement = "\uFFFD";

// Well-formed UTF-8 comes back from Qt's decoder unchanged; anything malformed does not.
bool isValidUtf8(const std::string& s)
{
    // Qt puts U+FFFD in place of malformed bytes, so encoding again gives different bytes. Text
    // that already holds a proper U+FFFD comes back the same and counts as valid, which the
    // converted output below relies on.
    return QString::fromUtf8(s.data(), qsizetype(s.size())).toStdString() == s;
}

TEST(LineText, CodePointsRoundTripValidText)
{
    for (const std::string text :
         {"", "plain ASCII", "Größe für Menüs", "最近使用した項目", "emoji 😀 beyond the BMP"}) {
        const std::u32string points = toCodePoints(text);
        EXPECT_EQ(toUtf8(points), text);
    }
    // The four characters take 1, 2, 3 and 4 bytes in UTF-8, and each must become a single
    // element.
    EXPECT_EQ(toCodePoints("aß語😀"), (std::u32string{U'a', 0xDF, 0x8A9E, 0x1F600}));
}

TEST(LineText, MalformedTextBecomesReplacementCharacters)
{
    struct Case {
        const char* name;
        std::string text;
        std::string kept;  // the well-formed start, which must survive
    } cases[] = {
        {"stray byte", "\xFF abc", ""},
        {"lone continuation byte", "ab\x80", "ab"},
        {"sequence cut at the end", "\xE6\x97\xA5\xE6\x9C", "\xE6\x97\xA5"},
        {"overlong encoding of NUL", "a\xC0\x80", "a"},
        {"encoded surrogate", "x\xED\xA0\x80", "x"},
        {"beyond U+10FFFF", "y\xF4\x90\x80\x80", "y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u32string points = toCodePoints(c.text);
        EXPECT_NE(points.find(U'\uFFFD'), std::u32string::npos);
        const std::string back = toUtf8(points);
        EXPECT_TRUE(isValidUtf8(back));
        // Only the first replacement after the kept start is fixed; how many follow for one bad
        // sequence is left open.
        EXPECT_EQ(back.rfind(c.kept + Replacement, 0), 0u) << back;
        // The tidying built on the conversion gives well-formed text too.
        EXPECT_TRUE(isValidUtf8(closeCjkSpaces(c.text)));
    }
    // A surrogate and a value past U+10FFFF cannot be encoded, so each gives one replacement and
    // its neighbours survive.
    EXPECT_EQ(toUtf8({U'A', 0xD800, 0x110000, U'B'}), "A" + Replacement + Replacement + "B")
        << "code points that are no characters";
}

TEST(LineText, CjkSpacesCloseOnlyBetweenCjkCharacters)
{
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"最 近 使 用", "最近使用"},
        {"日本  語", "日本語"},
        {"「 保存 」", "「保存」"},
        {"日本 abc", "日本 abc"},
        {"abc 日本", "abc 日本"},
        {"日本 ", "日本 "},
        {" 日本", " 日本"},
        {"Open file", "Open file"},
        {"", ""},
        {"\xFF 日 本", "\uFFFD 日本"},
    };
    // A space goes only when both neighbours are CJK, brackets included, and a run of spaces goes
    // as a whole. U+FFFD is not CJK, so in the last row the space after it stays while the one
    // between 日 and 本 closes.
    for (const Case& c : cases)
        EXPECT_EQ(closeCjkSpaces(c.text), c.expected) << c.text;
}

TEST(LineText, PunctuationAfterCjkCharactersIsFullWidth)
{
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"情景 :", "情景："},
        {"首先, 在", "首先， 在"},
        {"比如 : /usr/lib", "比如： /usr/lib"},
        {"真的 ? 好 !", "真的？ 好！"},
        {"Build-Depends: debhelper", "Build-Depends: debhelper"},
        {"时间 12:00", "时间 12:00"},
        {"「保存」:", "「保存」:"},
        {": 日本", ": 日本"},
        {"dh(1) 通过", "dh(1) 通过"},
    };
    // The mark must follow a CJK character, and a space between them is swallowed while a space
    // after the mark stays. A digit, a closing bracket or the start of the line before the mark
    // leaves it as it is.
    for (const Case& c : cases)
        EXPECT_EQ(withFullWidthPunctuation(c.text), c.expected) << c.text;
    // The order matters: the comma has to be full width first, because a space after an ASCII
    // comma does not lie between two CJK characters and would stay.
    EXPECT_EQ(closeCjkSpaces(withFullWidthPunctuation("首先, 在")), "首先，在");
}

TEST(LineText, HyphensInLatinWordsLoseTheSpaceAfterThem)
{
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"bar -doc", "bar -doc"},
        {"添加 Pre- Depends: 部分", "添加 Pre-Depends: 部分"},
        {"bar- 1 .tar.gz", "bar-1 .tar.gz"},
        {"a - b", "a - b"},
        {"-v nueva", "-v nueva"},
        {"ls -la", "ls -la"},
        {"x86_64- Linux- gnu", "x86_64-Linux-gnu"},
        {"- item", "- item"},
        {"源码 -", "源码 -"},
    };
    // The hyphen must touch the word before it and have a word after it, which spares options such
    // as -la, list dashes and a dash with spaces on both sides.
    for (const Case& c : cases)
        EXPECT_EQ(closeHyphenSpaces(c.text), c.expected) << c.text;
}

TEST(LineText, CharacterCountsBySort)
{
    struct Case {
        const char* text;
        int cjk, latin, letterLike;
    } cases[] = {
        {"12 feb 2024, 18:20", 0, 13, 13},
        {"Größe", 0, 5, 5},
        {"最近abc", 2, 3, 5},
        {"ひらがな", 4, 0, 4},
        {"。、「」ー", 1, 0, 1},  // ー counts as kana; of the marks only 、 is no speck's reading
        {"— – ·", 0, 0, 0},
        {"Ωμέγα", 0, 0, 5},
        {"\xFF\xFE", 0, 0, 0},
    };
    // Digits count as Latin but the comma and colon do not, so the date's 15 visible characters
    // give 13. Greek is letter-like without being Latin or CJK, so the third count is not simply
    // the sum of the other two.
    for (const Case& c : cases) {
        EXPECT_EQ(cjkCharacters(c.text), c.cjk) << c.text;
        EXPECT_EQ(latinCharacters(c.text), c.latin) << c.text;
        EXPECT_EQ(letterLikeCharacters(c.text), c.letterLike) << c.text;
    }
}

TEST(LineText, EllipsesAsManyAsTheReferenceHas)
{
    struct Case {
        const char* text;
        const char* reference;
        const char* expected;
    } cases[] = {
        {"Guardar como...", "Opslaan als…", "Guardar como…"},
        {"nombre ...", "nombre …", "nombre…"},
        {"Abrir..", "Openen…", "Abrir…"},
        {"a..b...c", "a…b..c", "a…b...c"},
        {"a..b...c", "a…b…c", "a…b…c"},
        {"Guardar...", "Opslaan...", "Guardar..."},
        {"1.5 GB", "1.5 GB…", "1.5 GB"},
        {"wait....", "wacht…", "wait...."},
    };
    // Runs of two or three dots are replaced from the left until the reference's number of … is
    // used up: with one in the reference, a..b...c changes only its first run. A space before a
    // replaced run is dropped, and a run of four dots is left alone.
    for (const Case& c : cases)
        EXPECT_EQ(withEllipses(c.text, c.reference), c.expected) << c.text;
}

TEST(LineText, ShortLabelsEndInAnEllipsis)
{
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Open...", "Open\u2026"},
        {"Save as...", "Save as\u2026"},
        {"Save as.\u2026", "Save as\u2026"},
        {"Cambiar nombre\u2026", "Cambiar nombre\u2026"},
        {"Rechercher les mises \u00e0 jour...", "Rechercher les mises \u00e0 jour\u2026"},
        // Not labels: dots alone, after a digit or a space, in a sentence, in the middle of a line.
        {"...", "..."},
        {"... documenta las modificaciones", "... documenta las modificaciones"},
        {"Step 2...", "Step 2..."},
        {"wait ...", "wait ..."},
        {"and so the boats will leave every forty...", "and so the boats will leave every forty..."},
        {"Open... recent", "Open... recent"},
        {"\u8aad\u307f\u8fbc\u307f\u4e2d...", "\u8aad\u307f\u8fbc\u307f\u4e2d..."},
    };
    // No reference is needed here, so the label's form decides: five words pass, while the
    // eight-word sentence keeps its dots.
    for (const Case& c : cases)
        EXPECT_EQ(withLabelEllipsis(c.text), c.expected) << c.text;
}

TEST(LineText, ShortcutsSpellTheControlKey)
{
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Ctri+W", "Ctrl+W"},
        {"Ctr+N", "Ctrl+N"},
        {"Ctr1+Shift+S", "Ctrl+Shift+S"},
        {"Ctrl+O", "Ctrl+O"},
        {"Save  CtrI+S", "Save  Ctrl+S"},
        {"Ctr|+P", "Ctrl+P"},
        {"Ctrip+N", "Ctrip+N"},
        {"ACtri+W", "ACtri+W"},
        {"Ctri", "Ctri"},
        {"Ctr. 5 + 2", "Ctr. 5 + 2"},
    };
    // The misread name must start a word and be followed directly by a plus sign; one extra letter
    // on either side, as in Ctrip+N or ACtri+W, blocks the change.
    for (const Case& c : cases)
        EXPECT_EQ(withShortcutKeys(c.text), c.expected) << c.text;
}

TEST(LineText, CjkEndsComeOffAWord)
{
    struct Case {
        const char* word;
        CjkEnds expected;
    } cases[] = {
        {"\u3001SELinux", {"\u3001", "SELinux", ""}},
        {"libfoo\u3002", {"", "libfoo", "\u3002"}},
        {"\u300cstrict\u300d", {"\u300c", "strict", "\u300d"}},
        {"debian/control", {"", "debian/control", ""}},
        {"\u8a2d\u5b9a", {"\u8a2d\u5b9a", "", ""}},
    };
    for (const Case& c : cases) {
        // A word made of CJK characters alone goes entirely into the part before, leaving the core
        // and the part after empty.
        const CjkEnds ends = splitCjkEnds(c.word);
        EXPECT_EQ(ends.before, c.expected.before) << c.word;
        EXPECT_EQ(ends.core, c.expected.core) << c.word;
        EXPECT_EQ(ends.after, c.expected.after) << c.word;
    }
}

TEST(LineText, EditDistanceCountsCodePoints)
{
    struct Case {
        const char* a;
        const char* b;
        size_t distance;
    } cases[] = {
        {"", "", 0},
        {"", "abc", 3},
        {"tibfoo", "libfoo", 1},
        {"Buitd", "Build", 1},
        {"kitten", "sitting", 3},
        {"\u8a2d\u5b9a", "\u8a2d", 1},
        {"\u00e9t\u00e9", "ete", 2},
    };
    // Counting bytes would give 3 for the dropped 定 and 4 for the two accents, instead of 1 and 2.
    // Both argument orders are tried because the distance must be symmetric.
    for (const Case& c : cases) {
        EXPECT_EQ(editDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
        EXPECT_EQ(editDistance(c.b, c.a), c.distance) << c.b << " / " << c.a;
    }
}

TEST(LineText, BlankTextIsSpacesAndTabsOnly)
{
    struct Case {
        const char* text;
        bool blank;
    } cases[] = {
        {"", true}, {" \t ", true}, {"a", false}, {" .", false}, {"\u00a0", false}, {"\u3000", false},
    };
    // The no-break space U+00A0 and the ideographic space U+3000 count as content, while empty
    // text is blank.
    for (const Case& c : cases)
        EXPECT_EQ(isBlankText(c.text), c.blank) << '"' << c.text << '"';
}

}  // namespace
}  // namespace zanfo
