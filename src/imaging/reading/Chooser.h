#pragma once
// Which reading of a line stands: between two readings of one line (a word read again by a Latin
// model, code read by the English model), and at the end, whether a line's reading stands at all
// or is a speck, an icon or a leftover between lines.

#include "imaging/reading/Candidates.h"
#include "imaging/reading/Engine.h"
#include "imaging/reading/Lines.h"

#include <optional>
#include <string>
#include <vector>

namespace zanfo::reading {

// Latin readings less sure than this are specks of texture, icons and the like.
inline constexpr int MinConfidence = 60;
// A CJK reading this sure stands alone.
inline constexpr int SureCjkConfidence = 80;

// A lone speck is no CJK character: a CJK line has this many pieces at least, or one piece as wide
// as two characters side by side.
inline constexpr int MinCjkGlyphs = 2;

// A fair reading of a few Latin letters and digits ("12 feb 2024, 18:20"): no CJK line misread.
bool looksLatin(const Reading& r);

// Whether a Latin model's reading of a word the CJK models read as `token` stands: it is sure, one
// word as long as `token`, and differs from it in a few characters only.
bool isLatinRereading(const Reading& latin, const std::string& token);

// Whether a word the CJK models read is a Latin word with one of its letters misread as a CJK
// character: just one, between two Latin letters or digits ("tibげoo").
bool holdsStrayCjk(const std::string& word);

// Whether `code` is `text` with underscores where `text` has spaces, and little else told apart.
bool holdsUnderscoresOf(const std::string& code, const std::string& text);

// Whether the English model's reading `code` of a fixed-pitch line stands over `reading`.
bool codeReadingStands(const Reading& code, const Reading& reading);

// The rules of the candidate tables (Candidates.h): whether `reading` stands over `kept`.
// The English model's reading of code, by codeReadingStands.
bool codeStands(const LineFacts& facts, const Reading& reading, const Reading& kept);
// The CJK models' reading of a line a Latin model read unsurely: when surer, and sure when the line
// is a single piece (two characters touching, or a blot of texture).
bool cjkStandsOverLatin(const LineFacts& facts, const Reading& reading, const Reading& kept);
// A second look of the same models: when surer.
bool surer(const LineFacts& facts, const Reading& reading, const Reading& kept);
// A Latin model's reading of a line of a CJK page the CJK models read unsurely: when it is a Latin
// word lower than the page's CJK text, when the CJK models found no CJK characters in a line it
// reads as Latin words, or when it is surer and the CJK models did not find CJK characters where it
// found no more than a few Latin ones.
bool latinStandsOverCjk(const LineFacts& facts, const Reading& reading, const Reading& kept);

// Why line i's final reading `r` does not stand, or nothing when it does. `latinPage`: the sample
// showed the page to be Latin text; `typicalHeight`: the page's typical line height.
std::optional<std::string> whyDropped(const Reading& r, size_t i, const std::vector<InkLine>& lines,
                                      std::optional<int> typicalHeight, bool latinPage);

}  // namespace zanfo::reading
