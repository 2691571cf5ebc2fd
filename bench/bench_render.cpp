// Times the render stages (measure, font matching, erase, compose) on a full-HD screenshot built
// from fixture pages and their truth lines, at scale 1 and 2, and prints the figures.
//
//   bench_render [FIXTURES_DIR] [PAGE,PAGE,...] [RUNS] [prepare|rehearse]
//
// The pages' pictures at each scale are packed row by row into a 1920 × 1080 canvas; their truth
// lines that the canvas shows whole are taken, in page order, until they form about 40 blocks
// (grouped as a request would). Every block gets its own text as translation, so composing
// re-typesets the page. Distinct pages keep the sample texts distinct, as on a real screen.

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
#include <ctime>
#include <string>
#include <thread>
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
    // Qt reads "@2x" files as half-size pictures; the canvas wants their pixels one to one.
    page.picture.setDevicePixelRatio(1);
    const QJsonObject truth = QJsonDocument::fromJson(file.readAll()).object();
    for (const auto& value : truth.value("lines").toArray()) {
        const QJsonObject line = value.toObject();
        const QJsonArray r = line.value("rect").toArray();
        page.lines.push_back({line.value("text").toString().toStdString(),
                              {r[0].toDouble(), r[1].toDouble(), r[2].toDouble(), r[3].toDouble()}});
    }
    return page;
}

constexpr size_t WantedBlocks = 40;

Page pack(const std::vector<Page>& pages)
{
    Page canvas;
    canvas.picture = QImage(CanvasWidth, CanvasHeight, QImage::Format_RGB32);
    canvas.picture.fill(Qt::white);
    QPainter painter(&canvas.picture);
    int x = 0, y = 0, rowHeight = 0;
    for (const Page& page : pages) {
        const int pw = page.picture.width(), ph = page.picture.height();
        if (x > 0 && x + pw > CanvasWidth) {
            x = 0;
            y += rowHeight;
            rowHeight = 0;
        }
        if (y >= CanvasHeight)
            break;
        painter.drawImage(x, y, page.picture);
        for (TextLine line : page.lines) {
            line.rect.x += x;
            line.rect.y += y;
            if (line.rect.maxX() <= CanvasWidth && line.rect.maxY() <= CanvasHeight &&
                groupLines(canvas.lines).size() < WantedBlocks)
                canvas.lines.push_back(line);
        }
        x += pw;
        rowHeight = std::max(rowHeight, ph);
    }
    painter.end();
    return canvas;
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time of the whole process, all threads: steadier than wall time on a busy machine.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const std::string dir = argc > 1 ? argv[1] : ZANFO_FIXTURES_DIR;
    const std::string names =
        argc > 2 ? argv[2] : "dark_context_menu_es,preferences_en,buttons_gradient_de,store_ja,article_two_col_fr";
    const int runs = argc > 3 ? std::max(0, std::atoi(argv[3])) : 5;
    // "prepare": load the fonts in the background first, as the program does while it reads the
    // text; the pause stands in for reading. "rehearse": that, then render the program's own small
    // page once, as the tray program does after it starts.
    const std::string mode = argc > 4 ? argv[4] : "";
    if (mode == "prepare" || mode == "rehearse") {
        prepareRendering();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        std::printf("fonts prepared during a 1.5 s pause\n");
    }
    if (mode == "rehearse") {
        const auto start = Clock::now();
        rehearseRendering();
        std::printf("rendering rehearsed in %.0f ms\n", msSince(start));
    }

    std::printf("render stages on %s packed into %d x %d; ms, first run then median of %d more\n", names.c_str(),
                CanvasWidth, CanvasHeight, runs);
    std::printf("%-6s %6s %6s %8s %8s %8s %8s %8s %8s %8s %8s\n", "scale", "blocks", "lines", "measure", "font",
                "erase", "buffer", "compose", "total", "cpu", "renders");
    for (const int scale : {1, 2}) {
        std::vector<Page> pages;
        for (const QString& name : QString::fromStdString(names).split(',', Qt::SkipEmptyParts)) {
            const auto page = loadPage(dir, name.toStdString(), scale);
            if (!page) {
                std::fprintf(stderr, "cannot read %s/%s@%dx.png or .json\n", dir.c_str(), qPrintable(name), scale);
                return 2;
            }
            pages.push_back(*page);
        }
        const Page canvas = pack(pages);
        const auto blocks = groupLines(canvas.lines);
        std::vector<std::string> translations;
        for (const auto& block : blocks)
            translations.push_back(blockText(block));

        struct Figures {
            std::vector<double> measure, font, erase, buffer, compose, total, cpu;
            long renders = 0;
        } first, rest;
        for (int run = 0; run <= runs; ++run) {
            Figures& f = run == 0 ? first : rest;
            const long before = FontMatch::counters().renderings;
            const auto start = Clock::now();
            const double cpuStart = cpuMs();
            const auto rendered = renderTranslation(canvas.picture, scale, blocks, translations);
            if (!rendered) {
                std::fprintf(stderr, "rendering failed\n");
                return 1;
            }
            const auto composeStart = Clock::now();
            f.buffer.push_back(std::chrono::duration<double, std::milli>(composeStart - start).count() -
                               rendered->timings.measureMs - rendered->timings.eraseMs);
            const QImage image = rendered->picture->toImage(scale);
            const double compose = msSince(composeStart);
            f.cpu.push_back(cpuMs() - cpuStart);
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
            std::printf("%-6s %6zu %6zu %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8ld\n", label, blocks.size(),
                        canvas.lines.size(), medianOf(f.measure), medianOf(f.font), medianOf(f.erase),
                        medianOf(f.buffer), medianOf(f.compose), medianOf(f.total), medianOf(f.cpu), f.renders);
        };
        const std::string label = std::to_string(scale) + "x";
        row((label + "*").c_str(), first);
        row(label.c_str(), rest);
    }
    std::printf("font = font matching, part of measure; buffer = picture to pixel buffer and back; total = the\n"
                "whole render and compose; cpu = processor time of all threads for it; renders = font samples\n"
                "drawn; * = first run in the process\n");
    return 0;
}
