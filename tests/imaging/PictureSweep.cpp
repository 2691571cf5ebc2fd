// Reads and repaints every picture it is given, and many pictures made from each: random crops (from a
// single pixel to the whole picture), rescalings, inverted and grey copies. Built with the address and
// undefined-behaviour sanitizers (scripts/sweep), it finds the faults that only some pictures reach:
// a sanitizer report or a crash ends it at once; a wrong result size is counted and makes it fail.
//
// Usage: zanfo_picture_sweep [--seed N] [--crops N] PICTURE...
// A picture whose name holds "@2x" is taken at scale 2, others at scale 1. Each picture's variants
// come from the seed and the picture's name alone, so a failing one is found again by sweeping that
// picture alone.

#include "imaging/Grouping.h"
#include "imaging/LineLooks.h"
#include "imaging/Recognizer.h"
#include "imaging/Render.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace zanfo {
namespace {

struct Options {
    unsigned seed = 1;
    unsigned crops = 2;
    std::vector<QString> pictures;
};

// One picture to read and repaint, and what it was made from.
struct Variant {
    std::string name;
    QImage picture;
    double scale = 1;
};

// The largest picture a rescaling makes, in pixels: a 3× copy of a whole 2× page would take minutes.
constexpr qint64 MostRescaledPixels = 4'000'000;

class VariantMaker {
public:
    VariantMaker(const QImage& picture, double scale, std::mt19937& random)
        : picture_(picture), scale_(scale), random_(random)
    {
    }

    // A rectangle of the picture of any size from one pixel, at any place.
    QRect crop()
    {
        const int w = between(1, picture_.width()), h = between(1, picture_.height());
        return {between(0, picture_.width() - w), between(0, picture_.height() - h), w, h};
    }

    Variant cropped()
    {
        const QRect r = crop();
        return {describe("crop", r), picture_.copy(r), scale_};
    }

    // A crop drawn 0.5 to 3 times as large, as a screen of another ratio shows it.
    Variant rescaled()
    {
        QRect r = crop();
        const double factor = std::uniform_real_distribution<double>(0.5, 3.0)(random_);
        const double most = std::sqrt(double(MostRescaledPixels) / (double(r.width()) * r.height())) / factor;
        if (most < 1)
            r.setSize(QSize(std::max(1, int(r.width() * most)), std::max(1, int(r.height() * most))));
        const QSize size(std::max(1, int(std::lround(r.width() * factor))),
                         std::max(1, int(std::lround(r.height() * factor))));
        const QImage image = picture_.copy(r).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return {describe("rescaled ×" + std::to_string(factor).substr(0, 4), r), image, std::max(0.5, scale_ * factor)};
    }

    // A crop in the other polarity: dark text on light becomes light text on dark.
    Variant inverted()
    {
        const QRect r = crop();
        QImage image = picture_.copy(r);
        image.invertPixels();
        return {describe("inverted", r), image, scale_};
    }

    Variant greyed()
    {
        const QRect r = crop();
        return {describe("grey", r), picture_.copy(r).convertToFormat(QImage::Format_Grayscale8), scale_};
    }

private:
    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, std::max(lo, hi))(random_); }

    static std::string describe(const std::string& kind, const QRect& r)
    {
        return kind + " " + std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) +
               "+" + std::to_string(r.y());
    }

    const QImage& picture_;
    double scale_;
    std::mt19937& random_;
};

std::vector<Variant> variantsOf(const QImage& picture, double scale, const std::string& name, const Options& options)
{
    std::seed_seq seed{options.seed, unsigned(std::hash<std::string>{}(name))};
    std::mt19937 random(seed);
    VariantMaker make(picture, scale, random);
    std::vector<Variant> variants = {{"whole", picture, scale},
                                     {"one pixel", picture.copy(0, 0, 1, 1), scale},
                                     make.rescaled(),
                                     make.inverted(),
                                     make.greyed()};
    for (unsigned k = 0; k < options.crops; ++k)
        variants.push_back(make.cropped());
    return variants;
}

// Stand-in translations that exercise the layout: longer than the source, empty, and one long word.
std::vector<std::string> standInTranslations(const std::vector<TextBlock>& blocks)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < blocks.size(); ++i) {
        std::string text;
        for (const TextLine& line : blocks[i].lines)
            text += line.text + " ";
        switch (i % 4) {
        case 0:
            out.push_back(text + text);
            break;
        case 1:
            out.push_back("");
            break;
        case 2:
            out.push_back(std::string(40, 'W'));
            break;
        default:
            out.push_back(text);
            break;
        }
    }
    return out;
}

// Reads, groups and repaints one variant; false when something came out wrong (the sanitizers stop
// the program themselves).
bool sweep(const Variant& v, std::string& problem)
{
    const auto lines = recognizeLines(v.picture);
    if (!lines) {
        problem = "reading failed: " + lines.error();
        return false;
    }
    const std::vector<TextBlock> blocks = groupLines(*lines, measureLineLooks(v.picture, *lines));
    const auto rendered = renderTranslation(v.picture, v.scale, blocks, standInTranslations(blocks));
    if (!rendered) {
        problem = "nothing rendered";
        return false;
    }
    const QImage result = rendered->picture->toImage(v.scale);
    if (result.size() != v.picture.size()) {
        problem = "result of another size";
        return false;
    }
    return true;
}

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--seed" || arg == "--crops") && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long value = std::strtoul(argv[++i], &end, 10);
            if (*end != '\0')
                return false;
            (arg == "--seed" ? options.seed : options.crops) = unsigned(value);
        } else if (!arg.empty() && arg[0] == '-') {
            return false;
        } else {
            options.pictures.push_back(QString::fromLocal8Bit(argv[i]));
        }
    }
    return !options.pictures.empty();
}

int run(const Options& options)
{
    int variants = 0, failures = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const QString& path : options.pictures) {
        const QImage picture(path);
        const std::string name = QFileInfo(path).fileName().toStdString();
        if (picture.isNull()) {
            std::fprintf(stderr, "sweep: %s could not be read\n", name.c_str());
            ++failures;
            continue;
        }
        const double scale = name.find("@2x") != std::string::npos ? 2 : 1;
        for (const Variant& v : variantsOf(picture, scale, name, options)) {
            std::string problem;
            ++variants;
            if (!sweep(v, problem)) {
                std::fprintf(stderr, "sweep: %s, %s: %s\n", name.c_str(), v.name.c_str(), problem.c_str());
                ++failures;
            }
        }
        std::printf("%-40s swept\n", name.c_str());
        std::fflush(stdout);
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("sweep: %zu pictures, %d variants read and repainted in %.0f s, %d wrong\n", options.pictures.size(),
                variants, seconds, failures);
    return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace zanfo

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    zanfo::Options options;
    if (!zanfo::parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: zanfo_picture_sweep [--seed N] [--crops N] PICTURE...\n");
        return 2;
    }
    return zanfo::run(options);
}
