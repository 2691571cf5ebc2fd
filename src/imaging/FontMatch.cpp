#include "imaging/FontMatch.h"

#include "imaging/WorkerPool.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QString>
#include <QTextBoundaryFinder>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace zanfo {

namespace {

using FontMatch::Choice;
using FontMatch::InkMap;
using FontMatch::Signature;

// Candidates are drawn at this size (in points of a 72-dpi surface): large enough that the grid's
// cells each cover several pixels of the sample.
constexpr double SampleSize = 64;
// Text whose ink leans by this shear or more is italic.
constexpr float ItalicLean = 0.15f;
// Scores are correlations less a handicap: on a near tie, the desktop's font beats another family,
// regular beats bold and upright beats italic.
constexpr float OtherFamilyHandicap = 0.004f;
constexpr float BoldHandicap = 0.012f;
constexpr float ItalicHandicap = 0.03f;
// Pearson correlation is at most 1; the margin covers float rounding.
constexpr float MaxCorrelation = 1.0001f;
// A line of this many characters or fewer, or a crop no wider or no higher than this (in pixels),
// tells too little of its font: the default choice stands.
constexpr size_t TooFewCharacters = 3;
constexpr int64_t TooNarrowCrop = 12, TooLowCrop = 6;
// No score: below any correlation less any handicap.
constexpr float NoScore = -2;

std::atomic<long> reusedCount{0};

// A tab or any Unicode space separator (no-break and ideographic spaces too).
bool isSpaceSeparatorOrTab(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimBlanks(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isSpaceSeparatorOrTab(text[begin]))
        ++begin;
    while (end > begin && isSpaceSeparatorOrTab(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

size_t graphemes(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    size_t count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// The face a candidate really draws with, worked out from the font database without loading any
// font: two candidates with the same face render identically, so the later one can never beat the
// earlier (its handicap is at least as large).
std::string resolvedFace(const std::string& family, bool bold, bool italic)
{
    static const QString systemFamily = QFontInfo(systemFont(false, SampleSize)).family();
    QString resolved = systemFamily;
    if (family != "System") {
        if (const auto installed = installedFamily(family))
            resolved = *installed;
        else
            italic = false;  // the desktop font stands in, upright
    }
    return resolved.toLower().toStdString() + (bold ? "/bold" : "/regular") + (italic ? "/italic" : "/upright");
}

}  // namespace

namespace FontMatch {

InkMap inkMap(const Buf& buf, int64_t x0, int64_t y0, int64_t x1, int64_t y1, const RGB& bg, const RGB& fg)
{
    float contrast = colourDistance(fg, bg);
    if (contrast <= 1)
        contrast = 1;
    const int64_t cw = std::max<int64_t>(x1 - x0, 0), ch = std::max<int64_t>(y1 - y0, 0);
    InkMap map{static_cast<int>(cw), static_cast<int>(ch), {}};
    map.values.resize(static_cast<size_t>(cw * ch));
    for (int64_t i = 0; i < ch; ++i) {
        const uint8_t* p = &buf.d[static_cast<size_t>(((y0 + i) * buf.w + x0) * 4)];
        float* out = &map.values[static_cast<size_t>(i * cw)];
        for (int64_t j = 0; j < cw; ++j, p += 4) {
            const float dist = std::abs(p[0] - bg.r) + std::abs(p[1] - bg.g) + std::abs(p[2] - bg.b);
            out[j] = std::min(dist / contrast, 1.0f);
        }
    }
    return map;
}

size_t characterCount(const std::string& text)
{
    return graphemes(QString::fromStdString(text));
}

Counters counters()
{
    return {samplesDrawn(), reusedCount.load()};
}

}  // namespace FontMatch

namespace {

// One entry of the search: the candidates in search order, without those that draw with the same
// face as an earlier one (the later could never beat it: same scores, a handicap at least as large).
struct Candidate {
    Choice choice;
    float handicap = 0;
    QFont font;
};

const std::vector<Candidate>& searchOrder()
{
    static const std::vector<Candidate> candidates = [] {
        std::vector<Candidate> list;
        std::vector<std::string> faces;
        for (const std::string& family : FontMatch::candidateFamilies()) {
            for (const bool bold : {false, true}) {
                for (const bool italic : {false, true}) {
                    const std::string face = resolvedFace(family, bold, italic);
                    if (std::find(faces.begin(), faces.end(), face) != faces.end())
                        continue;
                    faces.push_back(face);
                    const float handicap = (family != "System" ? OtherFamilyHandicap : 0.0f) +
                                           (bold ? BoldHandicap : 0.0f) + (italic ? ItalicHandicap : 0.0f);
                    list.push_back({{family, bold, italic}, handicap, candidateFont(family, bold, italic, SampleSize)});
                }
            }
        }
        return list;
    }();
    return candidates;
}

// What the search compares against, from the captured line; none for the dead ends that return the
// default choice.
struct Target {
    QString text;
    Signature signature{};
    bool leans = false;
};

std::optional<Target> prepareTarget(const Buf& buf, const FontMatch::Request& request)
{
    Target target;
    target.text = trimBlanks(QString::fromStdString(request.text));
    if (graphemes(target.text) <= TooFewCharacters)
        return std::nullopt;

    const Rect& rect = request.rect;
    const int64_t cx0 = std::max<int64_t>(pixelFloor(rect.minX()), 0);
    const int64_t cx1 = std::min<int64_t>(buf.w, pixelCeil(rect.maxX()));
    const int64_t cy0 = std::max<int64_t>(pixelFloor(rect.minY()), 0);
    const int64_t cy1 = std::min<int64_t>(buf.h, pixelCeil(rect.maxY()));
    if (!(cx1 - cx0 > TooNarrowCrop && cy1 - cy0 > TooLowCrop))
        return std::nullopt;

    const InkMap picture = FontMatch::inkMap(buf, cx0, cy0, cx1, cy1, request.bg, request.fg);
    const auto signature = FontMatch::shapeSignature(picture);
    if (!signature)
        return std::nullopt;
    target.signature = *signature;
    target.leans = FontMatch::slant(picture) >= ItalicLean;
    return target;
}

// A worker draws every candidate of its share for every target, candidate by candidate, so each face
// is loaded and its glyphs rasterised on one thread only (Qt keeps font engines per thread).
// `best` holds each target's best score so far across workers, to skip candidates that cannot win.
void scoreShare(const std::vector<std::optional<Target>>& targets, size_t share, size_t shares,
                std::vector<std::vector<float>>& scores, std::vector<std::atomic<float>>& best)
{
    const auto& candidates = searchOrder();
    for (size_t c = share; c < candidates.size(); c += shares) {
        const Candidate& candidate = candidates[c];
        // Repeated sample texts (menu items, buttons) are drawn once per candidate.
        std::unordered_map<std::string, std::optional<Signature>> drawn;
        for (size_t r = 0; r < targets.size(); ++r) {
            const auto& target = targets[r];
            if (!target || (candidate.choice.italic && !target->leans))
                continue;
            // A correlation is at most 1: a candidate whose handicap alone puts it at or below the
            // best score cannot win, whichever worker found that score.
            if (MaxCorrelation - candidate.handicap <= best[r].load(std::memory_order_relaxed)) {
                reusedCount.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            const std::string key = target->text.toStdString();
            auto it = drawn.find(key);
            if (it == drawn.end())
                it = drawn.emplace(key, FontMatch::sampleSignature(target->text, candidate.font)).first;
            else
                reusedCount.fetch_add(1, std::memory_order_relaxed);
            if (!it->second)
                continue;
            const float score = FontMatch::correlation(target->signature, *it->second) - candidate.handicap;
            scores[r][c] = score;
            float seen = best[r].load(std::memory_order_relaxed);
            while (score > seen && !best[r].compare_exchange_weak(seen, score, std::memory_order_relaxed)) {
            }
        }
    }
}

// The matching workers, one per core (two at least), each always given the same share of the
// candidates: Qt keeps font engines and glyph caches per thread, so a face stays loaded and its glyphs
// rasterised on the one thread that draws it, from one request to the next. Never destroyed: the
// workers wait for jobs until the process ends.
WorkerPool& shareWorkers()
{
    constexpr int MinWorkers = 2;
    static WorkerPool* workers = new WorkerPool(static_cast<size_t>(std::max(MinWorkers, QThread::idealThreadCount())));
    return *workers;
}

}  // namespace

namespace FontMatch {

std::vector<Choice> matchFonts(const Buf& buf, const std::vector<Request>& requests, bool parallel)
{
    std::vector<std::optional<Target>> targets;
    targets.reserve(requests.size());
    for (const Request& request : requests)
        targets.push_back(prepareTarget(buf, request));

    const auto& candidates = searchOrder();
    std::vector<std::vector<float>> scores(
        requests.size(), std::vector<float>(candidates.size(), std::numeric_limits<float>::quiet_NaN()));
    std::vector<std::atomic<float>> best(requests.size());
    for (auto& b : best)
        b.store(NoScore);

    const bool anyTarget = std::any_of(targets.begin(), targets.end(), [](const auto& t) { return t.has_value(); });
    if (anyTarget && parallel) {
        WorkerPool& workers = shareWorkers();
        workers.run([&](size_t share) { scoreShare(targets, share, workers.count(), scores, best); });
    } else if (anyTarget) {
        scoreShare(targets, 0, 1, scores, best);
    }

    // The search order decides: a strictly higher score replaces the choice, so on equal scores the
    // earlier candidate stays.
    std::vector<Choice> choices(requests.size());
    const bool debug = std::getenv("VUM_DEBUG") != nullptr;
    for (size_t r = 0; r < requests.size(); ++r) {
        if (!targets[r])
            continue;
        float top = NoScore;
        for (size_t c = 0; c < candidates.size(); ++c) {
            if (scores[r][c] > top) {
                top = scores[r][c];
                choices[r] = candidates[c].choice;
            }
        }
        if (debug)
            std::printf("font %s bold=%d italic=%d %.4f \u00ab%s\u00bb\n", choices[r].family.c_str(),
                        choices[r].bold ? 1 : 0, choices[r].italic ? 1 : 0, static_cast<double>(top),
                        targets[r]->text.toStdString().c_str());
    }
    if (debug)
        std::fflush(stdout);
    return choices;
}

namespace {

std::atomic<bool> stopPreparing{false};

// Runs from the application object's destructor, before Qt tears down its font database: a
// preparation still drawing on the workers stops at its next candidate and is waited for.
void stopPreparation()
{
    stopPreparing = true;
    shareWorkers().run([](size_t) {});
}

}  // namespace

void prepareFonts()
{
    // Latin interface text, plus a few Japanese and Chinese characters: the candidates lack those,
    // and finding and loading each candidate's fallback faces costs far more than drawing. Italic
    // faces are drawn only for leaning text and are left to load when needed.
    static const QString glyphs =
        QStringLiteral("abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 .,:;!?'\"-()/&%+\u2026 "
                       "\u65e5\u672c\u8a9e\u3042\u30a2\u4e2d\u6587\u8bed");
    if (!QCoreApplication::instance() || stopPreparing)
        return;
    static std::once_flag registered;
    std::call_once(registered, [] { qAddPostRoutine(stopPreparation); });
    searchOrder();
    WorkerPool& workers = shareWorkers();
    workers.post([&workers](size_t share) {
        const auto& candidates = searchOrder();
        for (size_t c = share; c < candidates.size() && !stopPreparing; c += workers.count())
            if (!candidates[c].choice.italic)
                drawSample(glyphs, candidates[c].font);
    });
}

}  // namespace FontMatch

FontMatch::Choice matchFont(const Buf& buf, const std::string& text, const Rect& rect, const RGB& bg, const RGB& fg)
{
    return FontMatch::matchFonts(buf, {FontMatch::Request{text, rect, bg, fg}}, false).front();
}

}  // namespace zanfo
