#include "imaging/FontMatch.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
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

// Which names have a real font or an installed substitute. Font availability does not change while
// Zanfo runs, so this is worked out once.
const std::map<std::string, bool>& familyAvailability()
{
    static const std::map<std::string, bool> available = [] {
        const QStringList installed = QFontDatabase::families();
        auto has = [&](const QString& family) {
            return std::any_of(installed.begin(), installed.end(), [&](const QString& f) {
                // Qt lists some families with their foundry: "Nimbus Sans [urw]".
                return f.compare(family, Qt::CaseInsensitive) == 0 || f.startsWith(family + " [", Qt::CaseInsensitive);
            });
        };
        std::map<std::string, bool> result;
        for (const auto& [name, substitutes] : substitutionTable()) {
            const QString qname = QString::fromStdString(name);
            QFont::insertSubstitutions(qname, substitutes);
            result[name] = has(qname) || std::any_of(substitutes.begin(), substitutes.end(), has);
        }
        return result;
    }();
    return available;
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

// The signature of any map given as a value function, so that the captured line (float map) and
// the rendered samples (grey bytes) share one reduction.
template <class Value> std::optional<Signature> signatureOf(int width, int height, Value value)
{
    int minX = width, maxX = -1, minY = height, maxY = -1;
    for (int y = 0; y < height; ++y) {
        int first = -1, last = -1;
        for (int x = 0; x < width; ++x) {
            if (value(x, y) > InkedAbove) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first < 0)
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
        for (int j = 0; j < SignatureColumns; ++j) {
            const int n = (ye - ys) * (xe[j] - xs[j]);
            if (n <= 0)
                continue;
            float sum = 0;
            for (int y = ys; y < ye; ++y)
                for (int x = xs[j]; x < xe[j]; ++x)
                    sum += value(x, y);
            sig[static_cast<size_t>(i * SignatureColumns + j)] = sum / static_cast<float>(n);
        }
    }
    return sig;
}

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
    const QFont sized = fontForDpi(font, imageDpi());
    const QFontMetricsF metrics(sized);
    const int w = static_cast<int>(std::ceil(metrics.horizontalAdvance(text))) + 2 * SampleMargin;
    const int h = static_cast<int>(std::ceil(metrics.lineSpacing())) + 2 * SampleMargin;
    if (!(w > 20 && h > 10 && w / 16 <= 374))
        return std::nullopt;
    QImage image(w, h, QImage::Format_Grayscale8);
    if (image.isNull())
        return std::nullopt;
    image.fill(0);
    QPainter painter;
    if (!painter.begin(&image))
        return std::nullopt;
    painter.setFont(sized);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(SampleMargin, SampleMargin + metrics.ascent()), text);
    painter.end();
    renderingCount.fetch_add(1, std::memory_order_relaxed);
    return GreySample{w, h, std::move(image)};
}

std::optional<Signature> sampleSignature(const QString& text, const QFont& font)
{
    const auto sample = drawSample(text, font);
    if (!sample)
        return std::nullopt;
    const auto& grey = greyValues();
    const uchar* bits = sample->image.constBits();
    const qsizetype stride = sample->image.bytesPerLine();
    return signatureOf(sample->width, sample->height, [&](int x, int y) { return grey[bits[y * stride + x]]; });
}

// The face a candidate really draws with; two candidates with the same face render identically,
// so the later one can never beat the earlier (its handicap is at least as large).
std::string resolvedFace(const std::string& family, bool bold, bool italic)
{
    static std::mutex mutex;
    static std::map<std::tuple<std::string, bool, bool>, std::string> faces;
    const auto key = std::make_tuple(family, bold, italic);
    {
        std::lock_guard lock(mutex);
        if (auto it = faces.find(key); it != faces.end())
            return it->second;
    }
    const QFontInfo info(candidateFont(family, bold, italic, SampleSize));
    std::string face = info.family().toStdString() + "/" + info.styleName().toStdString() + "/" +
                       std::to_string(info.weight()) + "/" + (info.italic() ? "i" : "r");
    std::lock_guard lock(mutex);
    faces.emplace(key, face);
    return face;
}

} // namespace

namespace FontMatch {

class SampleCache {
public:
    std::mutex mutex;
    std::unordered_map<std::string, std::optional<Signature>> signatures; // face + "\n" + text
};

std::shared_ptr<SampleCache> makeSampleCache()
{
    return std::make_shared<SampleCache>();
}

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
    const float* v = map.values.data();
    const int w = map.width;
    return signatureOf(map.width, map.height, [v, w](int x, int y) { return v[y * w + x]; });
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
        const uchar* row = sample->image.constScanLine(y);
        for (int x = 0; x < map.width; ++x)
            map.values[static_cast<size_t>(y) * static_cast<size_t>(map.width) + static_cast<size_t>(x)] = grey[row[x]];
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
    const auto& available = familyAvailability();
    if (auto it = available.find(family); it == available.end() || !it->second) {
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

FontMatch::Choice matchFont(const Buf& buf, const std::string& text, const Rect& rect, const RGB& bg, const RGB& fg)
{
    return matchFont(buf, text, rect, bg, fg, nullptr);
}

FontMatch::Choice matchFont(const Buf& buf, const std::string& text, const Rect& rect, const RGB& bg, const RGB& fg,
                            FontMatch::SampleCache* cache)
{
    const QString t = trimBlanks(QString::fromStdString(text));
    if (graphemes(t) <= 3)
        return {};

    const int64_t cx0 = std::max<int64_t>(static_cast<int64_t>(std::floor(rect.minX())), 0);
    const int64_t cx1 = std::min<int64_t>(buf.w, static_cast<int64_t>(std::ceil(rect.maxX())));
    const int64_t cy0 = std::max<int64_t>(static_cast<int64_t>(std::floor(rect.minY())), 0);
    const int64_t cy1 = std::min<int64_t>(buf.h, static_cast<int64_t>(std::ceil(rect.maxY())));
    const int64_t cw = cx1 - cx0, ch = cy1 - cy0;
    if (!(cw > 12 && ch > 6))
        return {};

    const InkMap picture = FontMatch::inkMap(buf, cx0, cy0, cx1, cy1, bg, fg);
    const auto pictureSig = FontMatch::shapeSignature(picture);
    if (!pictureSig)
        return {};

    const bool leans = FontMatch::slant(picture) >= ItalicLean;
    const std::string sampleText = t.toStdString();

    float best = -2;
    Choice choice;
    std::vector<std::string> triedFaces;
    for (const std::string& family : FontMatch::candidateFamilies()) {
        for (const bool bold : {false, true}) {
            for (const bool italic : {false, true}) {
                if (italic && !leans)
                    continue;
                const float handicap = (family != "System" ? OtherFamilyHandicap : 0.0f) +
                                       (bold ? BoldHandicap : 0.0f) + (italic ? ItalicHandicap : 0.0f);
                // A correlation is at most 1, so a candidate whose handicap already puts it at or
                // below the best score cannot win.
                if (MaxCorrelation - handicap <= best) {
                    reusedCount.fetch_add(1, std::memory_order_relaxed);
                    continue;
                }
                const std::string face = resolvedFace(family, bold, italic);
                if (std::find(triedFaces.begin(), triedFaces.end(), face) != triedFaces.end()) {
                    reusedCount.fetch_add(1, std::memory_order_relaxed);
                    continue;
                }
                triedFaces.push_back(face);

                std::optional<Signature> sig;
                const std::string key = face + "\n" + sampleText;
                bool cached = false;
                if (cache) {
                    std::lock_guard lock(cache->mutex);
                    if (auto it = cache->signatures.find(key); it != cache->signatures.end()) {
                        sig = it->second;
                        cached = true;
                    }
                }
                if (cached) {
                    reusedCount.fetch_add(1, std::memory_order_relaxed);
                } else {
                    sig = sampleSignature(t, candidateFont(family, bold, italic, SampleSize));
                    if (cache) {
                        std::lock_guard lock(cache->mutex);
                        cache->signatures.emplace(key, sig);
                    }
                }
                if (!sig)
                    continue;
                const float score = FontMatch::correlation(*pictureSig, *sig) - handicap;
                if (score > best) {
                    best = score;
                    choice = {family, bold, italic};
                }
            }
        }
    }

    if (std::getenv("VUM_DEBUG")) {
        std::printf("font %s bold=%d italic=%d %.4f «%s»\n", choice.family.c_str(), choice.bold ? 1 : 0,
                    choice.italic ? 1 : 0, static_cast<double>(best), sampleText.c_str());
        std::fflush(stdout);
    }
    return choice;
}

} // namespace zanfo
