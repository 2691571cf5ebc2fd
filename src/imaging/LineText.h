#pragma once
// The text the recogniser reads from one line, as UTF-8: its code points, its scripts, and the tidying
// a reading needs before it stands (the CJK models' spaces, the ellipses only the Dutch model sees).

#include <cstddef>
#include <string>

namespace zanfo {

// The code points of UTF-8 text; a malformed sequence becomes U+FFFD.
std::u32string toCodePoints(const std::string& utf8);
// UTF-8 for code points; one that is no character (a surrogate, beyond U+10FFFF) becomes U+FFFD.
std::string toUtf8(const std::u32string& codePoints);

// Code points of the scripts written without spaces between words: CJK punctuation, kana,
// ideographs and the full-width forms.
bool isCjk(char32_t c);

// Kana and ideographs: CJK characters, not CJK punctuation.
int cjkCharacters(const std::string& text);

// Latin letters and digits: ASCII ones and the accented letters of the Latin-1 and Latin
// Extended blocks.
int latinCharacters(const std::string& text);

// What reads as a letter or digit of any script, leaving out the dashes and the CJK marks a speck or a
// rule is often read as (。「」ー).
int letterLikeCharacters(const std::string& text);

// The text without the spaces between two CJK characters (the CJK models put one between every two;
// the text has none). Spaces next to other characters stay.
std::string closeCjkSpaces(const std::string& text);

// The text without the space after a hyphen between two Latin letters or digits: the CJK models read
// the Latin words of a CJK line so ("Pre- Depends", "x86_64- linux- gnu"), which text never writes. A
// space before a hyphen stays: "ls -l".
std::string closeHyphenSpaces(const std::string& text);

// `text` with the ASCII punctuation the CJK models read after a CJK character (, : ; ! ?) made the
// full-width form CJK text sets there, without the spaces before it: "情景 :" is "情景：".
std::string withFullWidthPunctuation(const std::string& text);

// `text` with its runs of two or three full stops made ellipses, as many as `reference` (the same
// line read by the Dutch model) has; a space before such a run goes too ("nombre ..." and
// "nombre..." are both "nombre…").
std::string withEllipses(const std::string& text, const std::string& reference);

// `text` with the three full stops ending a short label right after its last letter made an ellipsis
// ("Open..." is "Open…", as interface labels write it, and as the recogniser cannot tell apart: both
// set the dots at the same pitch); a stray full stop before an ellipsis goes ("Save as.…"). Longer
// text and the dots of code ("...", "etc. ...") stay.
std::string withLabelEllipsis(const std::string& text);

// `text` with the Control key of its keyboard shortcuts spelt right: small menu text is often read
// "Ctri+S" or "Ctr+S", never words of their own.
std::string withShortcutKeys(const std::string& text);

// A word of a CJK line cut into the CJK characters and punctuation at its start and end, and the
// rest between them ("、SELinux" is "、", "SELinux", "").
struct CjkEnds {
    std::string before, core, after;
};
CjkEnds splitCjkEnds(const std::string& word);

// The number of code points to insert, delete or replace to turn `a` into `b` (Levenshtein).
size_t editDistance(const std::string& a, const std::string& b);

// Nothing but spaces and tabs (or nothing at all).
bool isBlankText(const std::string& text);

}  // namespace zanfo
