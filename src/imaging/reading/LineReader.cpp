#include "imaging/reading/LineReader.h"

#include "imaging/LineText.h"
#include "imaging/reading/Chooser.h"
#include "imaging/reading/Fixups.h"

#include <algorithm>

namespace zanfo::reading {

namespace {

// A line the Dutch model reads with less confidence than this may be CJK text it cannot read.
constexpr int CjkBelowConfidence = 75;
// After this many lines read better as CJK on a page not told CJK, the CJK models are worth loading
// in every worker.
constexpr int OwnCjkModelsAfter = 3;
// A lone speck is no CJK character: only lines of this many pieces at least, and at least four
// fifths as wide as high (one character is about square), are worth the CJK models' reading. Small
// characters side by side often touch: one piece this many times as wide as high is two of them.
constexpr int MinCjkGlyphs = 2;
constexpr int CjkWidthFifths = 4;
constexpr double FusedCjkWidth = 1.5;
// Latin words without descenders ("baz", "libfoo") stand lower than the CJK characters beside them:
// a line lower than this share of the page's typical line, which a Latin model reads surely
// (SureLatinConfidence) as this many Latin letters and digits at least, is Latin even on a CJK page.
constexpr double LowLineShare = 0.85;
constexpr int SureLatinConfidence = 85;
constexpr int MinLowLatinCharacters = 2;
// Each line is scaled so that its ink is about this high: small screen text is enlarged, large
// headings reduced (at most by half).
constexpr double LineInkHeight = 32;
constexpr double MinLineScale = 0.5, MaxLineScale = 4;
// A word of a CJK line with this many Latin letters and digits at least is read again as Latin.
constexpr int MinLatinWordCharacters = 2;
// A line of this many pieces at least, this many times as wide as high, holds a word or more.
constexpr int MinWordGlyphs = 3;
constexpr double WordWidth = 2;
// Small CJK characters are read more or less surely at sizes a little apart: an unsure reading is
// looked at again this much larger.
constexpr double SecondLookScale = 1.25;
// The Latin models read a line of a few words on a CJK page ("libfoo-dev" in a table cell) far more
// surely with a wider white margin than a line image has: WiderMargin more pixels on each side, a
// quarter of the height lines are scaled to.
constexpr int WiderMargin = 8;

// What `engine` reads of a line image, its middle dots told from their ink.
Reading readImage(Engine& engine, const QImage& image, bool words = false)
{
    Reading r = engine.read(image, words);
    placeMiddleDots(r, image);
    return r;
}

// Columns [x0, x1) of a grey line image, with `side` pixels of white left and right of them and
// `above` pixels of white above and below.
QImage withWhiteMargin(const QImage& line, int x0, int x1, int side, int above)
{
    x0 = std::clamp(x0, 0, line.width());
    x1 = std::clamp(x1, x0, line.width());
    QImage out(x1 - x0 + 2 * side, line.height() + 2 * above, QImage::Format_Grayscale8);
    out.fill(255);
    for (int y = 0; y < line.height(); ++y)
        std::copy_n(line.constScanLine(y) + x0, x1 - x0, out.scanLine(y + above) + side);
    return out;
}

// A word of a line image alone: the columns of its box, with a margin of white on either side.
QImage wordAlone(const QImage& line, const Box& box)
{
    return withWhiteMargin(line, box.x0, box.x1, std::max(2, line.height() / 4), 0);
}

// A line read by `latin` with a wider margin; the word boxes are those in `image`.
Reading readWithWiderMargin(Engine& latin, const QImage& image)
{
    Reading r = readImage(latin, withWhiteMargin(image, 0, image.width(), WiderMargin, WiderMargin));
    for (Box& b : r.words)
        b = {b.x0 - WiderMargin, b.y0 - WiderMargin, b.x1 - WiderMargin, b.y1 - WiderMargin};
    return r;
}

// The reading of `latin`, its ellipses told by the Dutch model: only that one tells an ellipsis from
// three full stops.
Reading readLatin(Worker& w, Engine& latin, const QImage& image, bool words)
{
    Reading r = readImage(latin, image, words);
    r.pageModel = &latin != &w.latin;
    if (r.pageModel && r.text.find("..") != std::string::npos)
        r.text = withEllipses(r.text, readImage(w.latin, image).text);
    return r;
}

// Code and terminal text (a line set in a fixed pitch) is written in English words and identifiers,
// whose underscores only the English model reads well ("system_u:object_r" is "system u:object r" to
// the French one): its reading stands over `reading`, that of `latin`, when the chooser says so.
void readAsCode(Worker& w, Engine& latin, const QImage& image, Reading& reading)
{
    Engine& code = w.pageEngine(CodeModel);
    if (&code == &latin || &code == &w.latin)
        return;
    Reading other = readLatin(w, code, image, true);
    if (codeReadingStands(other, reading))
        reading = std::move(other);
}

// Whether a line holds a word or more: a few pieces, side by side.
bool holdsWords(const InkLine& line)
{
    return line.glyphs >= MinWordGlyphs && line.box.w() >= WordWidth * line.box.h();
}

}  // namespace

void LineReader::setLines(const LineFinder& finder, Worker& lender)
{
    finder_ = &finder;
    lender_ = &lender;
    readings_.resize(finder.lines().size());
    cjkHeight_ = minCjkHeight(finder.lines());
    typicalHeight_ = typicalLineHeight(finder.lines());
}

void LineReader::setKind(const PageKind& kind)
{
    cjkPage_ = kind.cjk;
    latinPage_ = kind.model != nullptr && !kind.cjk;
}

bool LineReader::read(Worker& w, Engine& latin, size_t i, std::string& error)
{
    // Read again now that the page is known to be CJK: a line read as CJK already, or too small for
    // CJK, would read the same.
    const Reading& before = readings_[i];
    if (before.confidence >= 0 && &latin == &w.latin && (before.cjk || !cjkShaped(finder_->lines()[i])))
        return true;
    const double scale = std::clamp(LineInkHeight / finder_->lines()[i].box.h(), MinLineScale, MaxLineScale);
    if (!readLine(w, latin, i, scale, error))
        return false;
    Reading& r = readings_[i];
    if (r.cjk)
        readLatinWords(w, i, r);
    r.box = finder_->images().inkWithin(i, r.words, r.scale);
    return true;
}

bool LineReader::readLine(Worker& w, Engine& latin, size_t i, double scale, std::string& error)
{
    const InkLine& line = finder_->lines()[i];
    const bool shaped = cjkShaped(line);
    const QImage image = finder_->images().lineImage(i, scale);
    // On a page shown to be CJK, its lines are read with the CJK models first.
    if (shaped && cjkPage_)
        return readCjkFirst(w, latin, i, image, scale, readings_[i], error);
    Reading reading = readLatin(w, latin, image, holdsWords(line));
    if (line.fixedPitch)
        readAsCode(w, latin, image, reading);
    reading.scale = scale;
    if (reading.confidence >= CjkBelowConfidence || !shaped || looksLatin(reading)) {
        readings_[i] = std::move(reading);
        return true;
    }
    // A single piece may be two characters or a blot of texture: only a sure reading makes it CJK.
    const int cjkBar = line.glyphs < MinCjkGlyphs ? SureCjkConfidence : 0;
    return retryAsCjk(w, image, reading, cjkBar, readings_[i], error);
}

std::optional<Reading> LineReader::readCjk(Worker& w, const QImage& image, std::string& error)
{
    // A borrower's own flag is only ever written by its own thread; the lender's, under its mutex.
    // Once a few lines were read as CJK, each worker loads the CJK models of its own rather than wait
    // for the lender's: which instance reads a line does not change what it reads.
    const bool own = &w != lender_ && (w.cjkLoaded || cjkPage_ || cjkLines_ >= OwnCjkModelsAfter);
    Worker& reader = own ? w : *lender_;
    std::lock_guard guard(reader.cjkMutex);
    if (auto loaded = reader.loadCjk(); !loaded) {
        error = loaded.error();
        return std::nullopt;
    }
    Reading r = readImage(reader.cjk, image);
    r.text = applyFixups(r.text, cjkReadingFixups());
    r.cjk = true;
    return r;
}

// The CJK models read the Latin words of a CJK line poorly (l as t, "libfoo" as "tibfoo"): each word
// of Latin letters and digits they found is read again alone by the Dutch model, whose reading stands
// when it is sure and the same word with a few letters told better.
void LineReader::readLatinWords(Worker& w, size_t i, Reading& r)
{
    std::optional<QImage> image;
    size_t from = 0;
    for (size_t k = 0; k < r.wordTexts.size() && k < r.words.size(); ++k) {
        // The CJK punctuation on either side of the word stays as the CJK models read it.
        const CjkEnds word = splitCjkEnds(r.wordTexts[k]);
        if ((cjkCharacters(word.core) > 0 && !holdsStrayCjk(word.core)) ||
            latinCharacters(word.core) < MinLatinWordCharacters)
            continue;
        const size_t at = r.text.find(r.wordTexts[k], from);
        if (at == std::string::npos)
            continue;
        from = at + r.wordTexts[k].size();
        if (!image)
            image = finder_->images().lineImage(i, r.scale);
        Reading latin = readImage(w.latin, wordAlone(*image, r.words[k]));
        latin.text = withoutEdgePunctuation(latin.text, !word.before.empty(), !word.after.empty());
        if (!isLatinRereading(latin, word.core))
            continue;
        r.text.replace(at + word.before.size(), word.core.size(), latin.text);
        from += latin.text.size() - word.core.size();
    }
}

// The CJK models read line i (`image`, at `scale`); when they are unsure, they look again a little
// larger, and `latin` is asked: its reading stands when surer, unless the CJK models found CJK
// characters where it found no more than a few Latin ones.
bool LineReader::readCjkFirst(Worker& w, Engine& latin, size_t i, const QImage& image, double scale, Reading& out,
                              std::string& error)
{
    auto cjk = readCjk(w, image, error);
    if (!cjk)
        return false;
    cjk->scale = scale;
    if (cjk->confidence < SureCjkConfidence) {
        const double larger = scale * SecondLookScale;
        auto second = readCjk(w, finder_->images().lineImage(i, larger), error);
        if (!second)
            return false;
        second->scale = larger;
        if (second->confidence > cjk->confidence)
            cjk = std::move(second);
    }
    out = *cjk;
    if (cjk->confidence >= SureCjkConfidence && cjkCharacters(cjk->text) > 0)
        return true;
    // On a CJK page a short Latin reading of CJK characters is often the surer one ("AF" for 入手).
    Reading other = readWithWiderMargin(latin, image);
    other.scale = scale;
    if (isLowLatinLine(finder_->lines()[i], other)) {
        out = std::move(other);
        return true;
    }
    // A CJK reading without CJK characters ("tibfoo · dev") is a Latin line misread: it gives way to a
    // fair Latin reading.
    const bool cjkText = cjkCharacters(cjk->text) > 0 && !looksLatin(other);
    const bool latinLine = cjkCharacters(cjk->text) == 0 && looksLatin(other);
    if (latinLine || (!cjkText && other.confidence > cjk->confidence))
        out = std::move(other);
    return true;
}

// A line `latin` read unsurely, as it would a CJK line: the CJK models' reading stands when they are
// surer, and at least `cjkBar` sure.
bool LineReader::retryAsCjk(Worker& w, const QImage& image, const Reading& latinReading, int cjkBar, Reading& out,
                            std::string& error)
{
    out = latinReading;
    const auto cjk = readCjk(w, image, error);
    if (!cjk)
        return false;
    if (cjk->confidence > latinReading.confidence && cjk->confidence >= cjkBar) {
        out = *cjk;
        out.scale = latinReading.scale;
        if (cjkCharacters(cjk->text) >= MinCjkLineCharacters)
            ++cjkLines_;
    }
    return true;
}

// Whether `line`, read so by a Latin model, is a Latin word lower than the page's CJK text.
bool LineReader::isLowLatinLine(const InkLine& line, const Reading& latin) const
{
    return typicalHeight_ && line.box.h() < LowLineShare * *typicalHeight_ && latin.confidence >= SureLatinConfidence &&
           latinCharacters(latin.text) >= MinLowLatinCharacters;
}

// Whether a line is shaped like CJK text: a few pieces (or one piece as wide as two characters), as
// high as the page's other text and about as wide as high at least.
bool LineReader::cjkShaped(const InkLine& line) const
{
    return (line.glyphs >= MinCjkGlyphs || line.box.w() >= FusedCjkWidth * line.box.h()) &&
           line.box.h() >= cjkHeight_ && line.box.w() * 5 >= line.box.h() * CjkWidthFifths;
}

}  // namespace zanfo::reading
