#include "imaging/reading/LineReader.h"

#include "imaging/LineText.h"
#include "imaging/reading/Chooser.h"
#include "imaging/reading/Fixups.h"

#include <algorithm>

namespace zanfo::reading {

namespace {

// After this many lines read better as CJK on a page not told CJK, the CJK models are worth loading
// in every worker.
constexpr int OwnCjkModelsAfter = 3;
// A CJK line is about as wide as high at least (one character is about square): at least this many
// fifths of its height. Small characters side by side often touch: one piece this many times as
// wide as high is two of them.
constexpr int CjkWidthFifths = 4;
constexpr double FusedCjkWidth = 1.5;
// Each line is scaled so that its ink is about this high: small screen text is enlarged, large
// headings reduced (at most by half).
constexpr double LineInkHeight = 32;
constexpr double MinLineScale = 0.5, MaxLineScale = 4;
// A word of a CJK line with this many Latin letters and digits at least is read again as Latin.
constexpr int MinLatinWordCharacters = 2;
// A line of this many pieces at least, this many times as wide as high, holds a word or more.
constexpr int MinWordGlyphs = 3;
constexpr double WordWidth = 2;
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
    attempts_.resize(finder.lines().size());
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

// Walks the line's table of candidates: each row tried reads the line, and its reading replaces the
// one kept when the row's rule says it stands.
bool LineReader::readLine(Worker& w, Engine& latin, size_t i, double scale, std::string& error)
{
    const InkLine& line = finder_->lines()[i];
    const LineFacts facts{line, cjkShaped(line), typicalHeight_};
    const QImage image = finder_->images().lineImage(i, scale);
    std::vector<Attempt>& attempts = attempts_[i];
    attempts.clear();
    Reading kept;
    // On a page shown to be CJK, its lines are read with the CJK models first.
    const std::span<const Candidate> table = facts.cjkShaped && cjkPage_ ? cjkFirst() : latinFirst();
    for (const Candidate& row : table) {
        if (!row.tried(facts, kept))
            continue;
        const QImage other = row.scale == 1 ? QImage() : finder_->images().lineImage(i, scale * row.scale);
        std::optional<Reading> reading = readRow(w, latin, row, line, other.isNull() ? image : other, error);
        if (!reading && !error.empty())
            return false;
        if (!reading)
            continue;
        reading->scale = scale * row.scale;
        const bool stands = !row.stands || row.stands(facts, *reading, kept);
        attempts.push_back({&row, reading->text, reading->confidence, stands});
        if (!stands)
            continue;
        if (reading->cjk && cjkCharacters(reading->text) >= MinCjkLineCharacters)
            ++cjkLines_;
        kept = std::move(*reading);
    }
    readings_[i] = std::move(kept);
    return true;
}

// What `row` reads of `image`, line `line`: none when the row has no model of its own here (the
// code model is the one the line was read with), or, with `error`, when its models cannot be loaded.
std::optional<Reading> LineReader::readRow(Worker& w, Engine& latin, const Candidate& row, const InkLine& line,
                                           const QImage& image, std::string& error)
{
    switch (row.model) {
    case Candidate::Model::Latin:
        return readLatin(w, latin, image, holdsWords(line));
    case Candidate::Model::Code: {
        Engine& code = w.pageEngine(CodeModel);
        if (&code == &latin || &code == &w.latin)
            return std::nullopt;
        return readLatin(w, code, image, true);
    }
    case Candidate::Model::Cjk:
        return readCjk(w, image, error);
    case Candidate::Model::LatinWideMargin:
        return readWithWiderMargin(latin, image);
    }
    return std::nullopt;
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

// Whether a line is shaped like CJK text: a few pieces (or one piece as wide as two characters), as
// high as the page's other text and about as wide as high at least.
bool LineReader::cjkShaped(const InkLine& line) const
{
    return (line.glyphs >= MinCjkGlyphs || line.box.w() >= FusedCjkWidth * line.box.h()) &&
           line.box.h() >= cjkHeight_ && line.box.w() * 5 >= line.box.h() * CjkWidthFifths;
}

}  // namespace zanfo::reading
