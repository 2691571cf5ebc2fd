#include "imaging/FontMatch.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QString>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <latch>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace zanfo {

namespace {

using FontMatch::Choice;
using FontMatch::InkMap;
using FontMatch::Signature;
using FontMatch::SignatureColumns;
using FontMatch::SignatureRows;

constexpr float InkedAbove = 0.3f;
constexpr double SampleSize = 64;
constexpr int SampleMargin = 8;
constexpr float ItalicLean = 0.15f;
constexpr float OtherFamilyHandicap = 0.004f;
constexpr float BoldHandicap = 0.012f;
constexpr float ItalicHandicap = 0.03f;
// Pearson correlation is at most 1; the margin covers float rounding.
constexpr float MaxCorrelation = 1.0001f;

// Free fonts installed by scripts/setup for each name, metric-compatible ones first. fontconfig
// aliases only some of these names (and sends Helvetica Neue and Georgia to Noto), so Zanfo gives
// Qt the whole table. Avenir Next gets Lato's design (Carlito) rather than the geometric Gothic kept
// for Futura, so that the two names stay distinguishable.
const std::map<std::string, QStringList>& substitutionTable()
{
    static const std::map<std::string, QStringList> table = {
        {"Helvetica Neue", {"Nimbus Sans", "TeX Gyre Heros", "Liberation Sans"}},
        {"Arial", {"Arimo", "Liberation Sans"}},
        {"Georgia", {"DejaVu Serif", "Noto Serif"}},
        {"Times New Roman", {"Tinos", "Liberation Serif"}},
        {"Menlo", {"DejaVu Sans Mono", "Liberation Mono"}},
        {"Avenir Next", {"Carlito", "TeX Gyre Adventor"}},
        {"Futura", {"URW Gothic", "TeX Gyre Adventor"}},
        {"Palatino", {"P052", "TeX Gyre Pagella"}},
        {"Courier New", {"Cousine", "Liberation Mono"}},
        {"Verdana", {"DejaVu Sans"}},
        {"Trebuchet MS", {"Noto Sans", "DejaVu Sans"}},
    };
    return table;
}

// The installed family each name draws with: the name itself when installed, else its first
// installed substitute; none when nothing is installed. Font availability does not change while
// Zanfo runs, so this is worked out once.
const std::map<std::string, std::optional<QString>>& installedFamilies()
{
    static const std::map<std::string, std::optional<QString>> installed = [] {
        const QStringList families = QFontDatabase::families();
        auto find = [&](const QString& family) -> std::optional<QString> {
            for (const QString& f : families) {
                // Qt lists some families with their foundry: "Nimbus Sans [urw]".
                if (f.compare(family, Qt::CaseInsensitive) == 0 || f.startsWith(family + " [", Qt::CaseInsensitive))
                    return family;
            }
            return std::nullopt;
        };
        std::map<std::string, std::optional<QString>> result;
        for (const auto& [name, substitutes] : substitutionTable()) {
            QFont::insertSubstitutions(QString::fromStdString(name), substitutes);
            auto found = find(QString::fromStdString(name));
            for (qsizetype i = 0; !found && i < substitutes.size(); ++i)
                found = find(substitutes[i]);
            result[name] = found;
        }
        return result;
    }();
    return installed;
}

QFont systemFont(bool bold, double size)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(size);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

int imageDpi()
{
    static const int dpi = QImage(1, 1, QImage::Format_Grayscale8).logicalDpiY();
    return dpi;
}

QFont fontForDpi(const QFont& font, int dpi)
{
    QFont scaled = font;
    if (dpi > 0)
        scaled.setPointSizeF(font.pointSizeF() * 72.0 / dpi);
    return scaled;
}

bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimBlanks(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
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

// The signature of a map seen through `Rows`, which finds the inked extent of a row and sums a run
// of a row's values: the captured line (floats) and the rendered samples (grey bytes, summed as
// integers) share one reduction.
template <class Rows> std::optional<Signature> signatureOf(int width, int height, const Rows& rows)
{
    int minX = width, maxX = -1, minY = height, maxY = -1;
    for (int y = 0; y < height; ++y) {
        int first = 0, last = 0;
        if (!rows.inkedExtent(y, first, last))
            continue;
        minX = std::min(minX, first);
        maxX = std::max(maxX, last);
        minY = std::min(minY, y);
        maxY = y;
    }
    if (maxX < 0 || maxX - minX <= 2 || maxY - minY <= 2)
        return std::nullopt;

    const int iw = maxX - minX + 1, ih = maxY - minY + 1;
    int xs[SignatureColumns], xe[SignatureColumns];
    for (int j = 0; j < SignatureColumns; ++j) {
        xs[j] = minX + static_cast<int>(static_cast<float>(iw) * static_cast<float>(j) / 96.0f);
        int e = minX + static_cast<int>(static_cast<float>(iw) * static_cast<float>(j + 1) / 96.0f);
        e = std::max(e, xs[j] + 1);
        xe[j] = std::min(e, maxX + 1);
    }
    Signature sig{};
    for (int i = 0; i < SignatureRows; ++i) {
        const int ys = minY + static_cast<int>(static_cast<float>(ih) * static_cast<float>(i) * 0.0625f);
        int ye = minY + static_cast<int>(static_cast<float>(ih) * static_cast<float>(i + 1) * 0.0625f);
        ye = std::max(ye, ys + 1);
        ye = std::min(ye, maxY + 1);
        float* cells = &sig[static_cast<size_t>(i * SignatureColumns)];
        for (int y = ys; y < ye; ++y)
            for (int j = 0; j < SignatureColumns; ++j)
                cells[j] += rows.sum(y, xs[j], xe[j]);
        for (int j = 0; j < SignatureColumns; ++j) {
            const int n = (ye - ys) * (xe[j] - xs[j]);
            cells[j] = n > 0 ? cells[j] / static_cast<float>(n) : 0.0f;
        }
    }
    return sig;
}

struct FloatRows {
    const float* values;
    int width;
    bool inkedExtent(int y, int& first, int& last) const
    {
        const float* row = values + static_cast<ptrdiff_t>(y) * width;
        first = 0;
        while (first < width && !(row[first] > InkedAbove))
            ++first;
        if (first == width)
            return false;
        last = width - 1;
        while (!(row[last] > InkedAbove))
            --last;
        return true;
    }
    float sum(int y, int xs, int xe) const
    {
        const float* row = values + static_cast<ptrdiff_t>(y) * width;
        float s = 0;
        for (int x = xs; x < xe; ++x)
            s += row[x];
        return s;
    }
};

// Grey bytes: a byte is inked when byte / 255 > 0.3, that is from 77 up.
constexpr uchar FirstInkedByte = 77;
static_assert(FirstInkedByte / 255.0f > InkedAbove && (FirstInkedByte - 1) / 255.0f <= InkedAbove);

// White text drawn on black into 32-bit pixels: the green byte is the grey level.
struct GreyRows {
    const uint32_t* pixels;
    int width;
    static uint32_t grey(uint32_t pixel) { return (pixel >> 8) & 0xffu; }
    bool inkedExtent(int y, int& first, int& last) const
    {
        const uint32_t* row = pixels + static_cast<ptrdiff_t>(y) * width;
        first = 0;
        while (first < width && grey(row[first]) < FirstInkedByte)
            ++first;
        if (first == width)
            return false;
        last = width - 1;
        while (grey(row[last]) < FirstInkedByte)
            --last;
        return true;
    }
    float sum(int y, int xs, int xe) const
    {
        const uint32_t* row = pixels + static_cast<ptrdiff_t>(y) * width;
        uint32_t s = 0;
        for (int x = xs; x < xe; ++x)
            s += grey(row[x]);
        return static_cast<float>(s) / 255.0f;
    }
};

// byte / 255 for every grey level, as the rendered samples' map values.
const std::array<float, 256>& greyValues()
{
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[static_cast<size_t>(i)] = static_cast<float>(i) / 255.0f;
        return t;
    }();
    return table;
}

std::atomic<long> renderingCount{0};
std::atomic<long> reusedCount{0};

// A rendered sample kept as grey bytes: the reduction reads them through a table instead of
// building a float map of up to 6000 × 100 cells per candidate.
struct GreySample {
    int width = 0, height = 0;
    QImage image;
};

std::optional<GreySample> drawSample(const QString& text, const QFont& font)
{
    // Laid out once: the same shaping gives the width and the glyphs to draw.
    const QFont sized = fontForDpi(font, imageDpi());
    QTextLayout layout(text, sized);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return std::nullopt;
    }
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    const int w = static_cast<int>(std::ceil(line.naturalTextWidth())) + 2 * SampleMargin;
    const int h = static_cast<int>(std::ceil(QFontMetricsF(sized).lineSpacing())) + 2 * SampleMargin;
    if (!(w > 20 && h > 10 && w / 16 <= 374))
        return std::nullopt;
    // One scratch bitmap per thread, grown as needed: a fresh image per candidate costs more in page
    // faults than the drawing itself. 32-bit pixels because Qt draws text into them about four times
    // faster than into 8-bit grey; white on black, every colour channel holds the grey level.
    thread_local std::vector<uint32_t> scratch;
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (scratch.size() < pixels)
        scratch.resize(pixels);
    QImage image(reinterpret_cast<uchar*>(scratch.data()), w, h, w * 4, QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    image.fill(0xff000000u);
    QPainter painter;
    if (!painter.begin(&image))
        return std::nullopt;
    painter.setPen(Qt::white);
    layout.draw(&painter, QPointF(SampleMargin, SampleMargin));
    painter.end();
    renderingCount.fetch_add(1, std::memory_order_relaxed);
    return GreySample{w, h, std::move(image)};
}

std::optional<Signature> sampleSignature(const QString& text, const QFont& font)
{
    const auto sample = drawSample(text, font);
    if (!sample)
        return std::nullopt;
    return signatureOf(sample->width, sample->height,
                       GreyRows{reinterpret_cast<const uint32_t*>(sample->image.constBits()), sample->width});
}

// The face a candidate really draws with, worked out from the font database without loading any
// font: two candidates with the same face render identically, so the later one can never beat the
// earlier (its handicap is at least as large).
std::string resolvedFace(const std::string& family, bool bold, bool italic)
{
    static const QString systemFamily = QFontInfo(systemFont(false, SampleSize)).family();
    QString resolved = systemFamily;
    if (family != "System") {
        const auto& installed = installedFamilies();
        if (auto it = installed.find(family); it != installed.end() && it->second)
            resolved = *it->second;
        else
            italic = false; // the desktop font stands in, upright
    }
    return resolved.toLower().toStdString() + (bold ? "/bold" : "/regular") + (italic ? "/italic" : "/upright");
}

} // namespace

namespace FontMatch {

const std::vector<std::string>& candidateFamilies()
{
    static const std::vector<std::string> families = {
        "System",      "Helvetica Neue", "Arial",    "Georgia",     "Times New Roman", "Menlo",
        "Avenir Next", "Futura",         "Palatino", "Courier New", "Verdana",         "Trebuchet MS",
    };
    return families;
}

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

std::optional<Signature> shapeSignature(const InkMap& map)
{
    if (map.width <= 0 || map.height <= 0 ||
        map.values.size() < static_cast<size_t>(map.width) * static_cast<size_t>(map.height))
        return std::nullopt;
    return signatureOf(map.width, map.height, FloatRows{map.values.data(), map.width});
}

float slant(const InkMap& map)
{
    const int W = map.width, H = map.height;
    if (W <= 0 || H <= 0)
        return 0;
    float bestShear = 0;
    double bestScore = -1;
    std::vector<int> hist(static_cast<size_t>(W + H));
    for (int k = -2; k <= 9; ++k) {
        const float s = static_cast<float>(k) * 0.05f;
        std::fill(hist.begin(), hist.end(), 0);
        for (int r = 0; r < H; ++r) {
            const int off = static_cast<int>(s * (static_cast<float>(H) / 2.0f - static_cast<float>(r)));
            const float* row = &map.values[static_cast<size_t>(r) * static_cast<size_t>(W)];
            for (int c = 0; c < W; ++c) {
                if (row[c] > InkedAbove) {
                    const int idx = c - off + H / 2;
                    if (idx >= 0 && idx < W + H)
                        ++hist[static_cast<size_t>(idx)];
                }
            }
        }
        double sum = 0;
        for (const int n : hist)
            sum += n;
        const double mean = sum / static_cast<double>(W + H);
        double score = 0;
        for (const int n : hist)
            score += (n - mean) * (n - mean);
        if (score > bestScore) {
            bestScore = score;
            bestShear = s;
        }
    }
    return bestShear;
}

float correlation(const Signature& a, const Signature& b)
{
    const float n = static_cast<float>(a.size());
    float sa = 0, sb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        sa += a[i];
        sb += b[i];
    }
    const float ma = sa / n, mb = sb / n;
    float num = 0, da = 0, db = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const float x = a[i] - ma, y = b[i] - mb;
        num += x * y;
        da += x * x;
        db += y * y;
    }
    return num / std::max(std::sqrt(da * db), 0.000001f);
}

std::optional<InkMap> renderSample(const std::string& text, const QFont& font)
{
    const auto sample = drawSample(QString::fromStdString(text), font);
    if (!sample)
        return std::nullopt;
    InkMap map{sample->width, sample->height, {}};
    map.values.resize(static_cast<size_t>(map.width) * static_cast<size_t>(map.height));
    const auto& grey = greyValues();
    for (int y = 0; y < map.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(sample->image.constScanLine(y));
        for (int x = 0; x < map.width; ++x)
            map.values[static_cast<size_t>(y) * static_cast<size_t>(map.width) + static_cast<size_t>(x)] =
                grey[GreyRows::grey(row[x])];
    }
    return map;
}

size_t characterCount(const std::string& text)
{
    return graphemes(QString::fromStdString(text));
}

Counters counters()
{
    return {renderingCount.load(), reusedCount.load()};
}

} // namespace FontMatch

QFont candidateFont(const std::string& family, bool bold, bool italic, double size)
{
    if (family == "System") {
        QFont font = systemFont(bold, size);
        font.setItalic(italic);
        return font;
    }
    const auto& installed = installedFamilies();
    if (auto it = installed.find(family); it == installed.end() || !it->second) {
        // Nothing installed for this name: the desktop font, without the slant.
        return systemFont(bold, size);
    }
    QFont font(QString::fromStdString(family));
    font.setPointSizeF(size);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    return font;
}

QFont fontForDevice(const QFont& font, const QPaintDevice& device)
{
    return fontForDpi(font, device.logicalDpiY());
}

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
    if (graphemes(target.text) <= 3)
        return std::nullopt;

    const Rect& rect = request.rect;
    const int64_t cx0 = std::max<int64_t>(pixelFloor(rect.minX()), 0);
    const int64_t cx1 = std::min<int64_t>(buf.w, pixelCeil(rect.maxX()));
    const int64_t cy0 = std::max<int64_t>(pixelFloor(rect.minY()), 0);
    const int64_t cy1 = std::min<int64_t>(buf.h, pixelCeil(rect.maxY()));
    if (!(cx1 - cx0 > 12 && cy1 - cy0 > 6))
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
                it = drawn.emplace(key, sampleSignature(target->text, candidate.font)).first;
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

// Persistent workers, one per core, each always given the same share of the candidates: Qt keeps
// font engines and glyph caches per thread, so a face stays loaded and its glyphs rasterised on the
// one thread that draws it, from one request to the next.
class ShareWorkers {
public:
    explicit ShareWorkers(size_t count) : queues_(count)
    {
        for (size_t k = 0; k < count; ++k)
            std::thread([this, k] { serve(k); }).detach();
    }

    size_t count() const { return queues_.size(); }

    // Queues job(k) on every worker k; returns at once.
    void post(const std::function<void(size_t)>& job)
    {
        for (size_t k = 0; k < queues_.size(); ++k) {
            Queue& q = queues_[k];
            std::lock_guard lock(q.mutex);
            q.jobs.push_back([job, k] { job(k); });
            q.ready.notify_one();
        }
    }

    // Runs job(k) on every worker k, after whatever they were given before, and waits for all.
    void run(const std::function<void(size_t)>& job)
    {
        std::latch done(static_cast<std::ptrdiff_t>(queues_.size()));
        post([&](size_t k) {
            job(k);
            done.count_down();
        });
        done.wait();
    }

private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::function<void()>> jobs;
    };

    void serve(size_t k)
    {
        Queue& q = queues_[k];
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(q.mutex);
                q.ready.wait(lock, [&] { return !q.jobs.empty(); });
                job = std::move(q.jobs.front());
                q.jobs.pop_front();
            }
            job();
        }
    }

    std::vector<Queue> queues_;
};

// Never destroyed: the workers wait for jobs until the process ends.
ShareWorkers& shareWorkers()
{
    static ShareWorkers* workers = new ShareWorkers(static_cast<size_t>(std::max(2, QThread::idealThreadCount())));
    return *workers;
}

} // namespace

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
        b.store(-2);

    const bool anyTarget = std::any_of(targets.begin(), targets.end(), [](const auto& t) { return t.has_value(); });
    if (anyTarget && parallel) {
        ShareWorkers& workers = shareWorkers();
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
        float top = -2;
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

} // namespace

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
    ShareWorkers& workers = shareWorkers();
    workers.post([&workers](size_t share) {
        const auto& candidates = searchOrder();
        for (size_t c = share; c < candidates.size() && !stopPreparing; c += workers.count())
            if (!candidates[c].choice.italic)
                drawSample(glyphs, candidates[c].font);
    });
}

} // namespace FontMatch

FontMatch::Choice matchFont(const Buf& buf, const std::string& text, const Rect& rect, const RGB& bg, const RGB& fg)
{
    return FontMatch::matchFonts(buf, {FontMatch::Request{text, rect, bg, fg}}, false).front();
}

} // namespace zanfo
