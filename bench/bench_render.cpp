// Times the render stages (measure, font matching, erase, compose) on a full-HD screenshot built
// from a fixture page and its truth lines, at scale 1 and 2, and prints the figures.
//
//   bench_render [FIXTURES_DIR] [PAGE] [RUNS]
//
// The page's picture at each scale is tiled into a 1920 × 1080 canvas (lines cut by the canvas edge
// are dropped); its truth lines are grouped into blocks as a request would; every block gets its own
// text as translation, so composing re-typesets the page.

#include "imaging/FontMatch.h"
#include "imaging/Grouping.h"
#include "imaging/Render.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace zanfo;
using Clock = std::chrono::steady_clock;

constexpr int CanvasWidth = 1920;
constexpr int CanvasHeight = 1080;

struct Page {
    QImage picture;
    std::vector<TextLine> lines;
};

std::optional<Page> loadPage(const std::string& dir, const std::string& name, int scale)
{
    const QString stem = QString::fromStdString(dir + "/" + name + "@" + std::to_string(scale) + "x");
    Page page;
    page.picture = QImage(stem + ".png");
    QFile file(stem + ".json");
    if (page.picture.isNull() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject truth = QJsonDocument::fromJson(file.readAll()).object();
    for (const auto& value : truth.value("lines").toArray()) {
        const QJsonObject line = value.toObject();
        const QJsonArray r = line.value("rect").toArray();
        page.lines.push_back({line.value("text").toString().toStdString(),
                              {r[0].toDouble(), r[1].toDouble(), r[2].toDouble(), r[3].toDouble()}});
    }
    return page;
}

Page tile(const Page& page)
{
    Page canvas;
    canvas.picture = QImage(CanvasWidth, CanvasHeight, QImage::Format_RGB32);
    canvas.picture.fill(Qt::white);
    QPainter painter(&canvas.picture);
    const int pw = page.picture.width(), ph = page.picture.height();
    for (int ty = 0; ty < CanvasHeight; ty += ph) {
        for (int tx = 0; tx < CanvasWidth; tx += pw) {
            painter.drawImage(tx, ty, page.picture);
            for (TextLine line : page.lines) {
                line.rect.x += tx;
                line.rect.y += ty;
                if (line.rect.maxX() <= CanvasWidth && line.rect.maxY() <= CanvasHeight)
                    canvas.lines.push_back(line);
            }
        }
    }
    painter.end();
    return canvas;
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const std::string dir = argc > 1 ? argv[1] : ZANFO_FIXTURES_DIR;
    const std::string name = argc > 2 ? argv[2] : "preferences_en";
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    std::printf("render stages on %s, tiled to %d x %d; ms, first run then median of %d more\n", name.c_str(),
                CanvasWidth, CanvasHeight, runs);
    std::printf("%-6s %6s %6s %10s %10s %10s %10s %10s %8s\n", "scale", "blocks", "lines", "measure", "font", "erase",
                "compose", "total", "renders");
    for (const int scale : {1, 2}) {
        const auto page = loadPage(dir, name, scale);
        if (!page) {
            std::fprintf(stderr, "cannot read %s/%s@%dx.png or .json\n", dir.c_str(), name.c_str(), scale);
            return 2;
        }
        const Page canvas = tile(*page);
        const auto blocks = groupLines(canvas.lines);
        std::vector<std::string> translations;
        for (const auto& block : blocks)
            translations.push_back(blockText(block));

        struct Figures {
            std::vector<double> measure, font, erase, compose, total;
            long renders = 0;
        } first, rest;
        for (int run = 0; run <= runs; ++run) {
            Figures& f = run == 0 ? first : rest;
            const long before = FontMatch::counters().renderings;
            const auto start = Clock::now();
            const auto rendered = renderTranslation(canvas.picture, scale, blocks, translations);
            if (!rendered) {
                std::fprintf(stderr, "rendering failed\n");
                return 1;
            }
            const auto composeStart = Clock::now();
            const QImage image = rendered->picture->toImage(scale);
            const double compose = msSince(composeStart);
            f.total.push_back(msSince(start));
            f.measure.push_back(rendered->timings.measureMs);
            f.font.push_back(rendered->timings.fontMs);
            f.erase.push_back(rendered->timings.eraseMs);
            f.compose.push_back(compose);
            f.renders = FontMatch::counters().renderings - before;
            if (image.size() != canvas.picture.size())
                std::fprintf(stderr, "unexpected result size\n");
        }
        auto row = [&](const char* label, const Figures& f) {
            std::printf("%-6s %6zu %6zu %10.1f %10.1f %10.1f %10.1f %10.1f %8ld\n", label, blocks.size(),
                        canvas.lines.size(), medianOf(f.measure), medianOf(f.font), medianOf(f.erase),
                        medianOf(f.compose), medianOf(f.total), f.renders);
        };
        const std::string label = std::to_string(scale) + "x";
        row((label + "*").c_str(), first);
        row(label.c_str(), rest);
    }
    std::printf("font = font matching summed over the measuring threads (part of measure); * = first run\n");
    return 0;
}
