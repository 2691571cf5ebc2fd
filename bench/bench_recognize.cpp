// Times text recognition on full-HD screenshots at scale 1 and 2 and, on the same pictures, the
// plain `tesseract IMAGE - -l eng` command (default settings, and with OMP_THREAD_LIMIT=1), and
// prints the ratios.
//
//   bench_recognize [FIXTURES_DIR] [RUNS]
//   bench_recognize --areas [FIXTURES_DIR] [RUNS]
//
// With --areas: the areas a request usually reads, cut from the preferences page at ratio 1 and 2
// (a 300 × 150 dialog message, a 600 × 400 pane, the 1000 × 700 window on its own background), each
// the median of RUNS (default 7) warm calls.
//
// Scale 1: the fixture pages packed row by row into 1920 × 1080 canvases. Scale 2: each page's
// double-size picture cut to 1920 × 1080. The first call also loads the models: it is shown
// apart, and the command loads its model on every run.

#include "imaging/Recognizer.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int CanvasWidth = 1920;
constexpr int CanvasHeight = 1080;
const char* const Pages[] = {"preferences_en", "dark_context_menu_es", "buttons_gradient_de", "article_two_col_fr",
                             "store_ja",       "texture_caption_it"};

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

QImage canvas()
{
    QImage image(CanvasWidth, CanvasHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Pages packed left to right, row by row, starting at page `first`.
QImage packed(const QString& dir, int first)
{
    QImage image = canvas();
    QPainter p(&image);
    int x = 0, y = 0, rowHeight = 0;
    for (int k = 0; k < 6 && y < CanvasHeight; ++k) {
        const QImage page(dir + "/" + Pages[(first + k) % 6] + "@1x.png");
        if (x > 0 && x + page.width() > CanvasWidth) {
            x = 0;
            y += rowHeight;
            rowHeight = 0;
        }
        p.drawImage(x, y, page);
        x += page.width();
        rowHeight = std::max(rowHeight, page.height());
    }
    return image;
}

QImage cut(const QString& dir, int page)
{
    QImage image = canvas();
    QPainter p(&image);
    p.drawImage(0, 0, QImage(dir + "/" + Pages[page] + "@2x.png"));
    return image;
}

double commandMs(const std::string& file, bool oneThread, int runs)
{
    const std::string command = std::string(oneThread ? "env OMP_THREAD_LIMIT=1 " : "env -u OMP_THREAD_LIMIT ") +
                                "tesseract '" + file + "' - -l eng >/dev/null 2>&1";
    double best = 1e18;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0)
            return -1;
        best = std::min(best, msSince(start));
    }
    return best;
}

// An area of the preferences page in logical pixels, at `ratio`; past the page's edges, the grey the
// window stands on.
QImage area(const QString& dir, int ratio, int x, int y, int w, int h)
{
    QImage image(w * ratio, h * ratio, QImage::Format_RGB32);
    image.fill(QColor(220, 221, 226));
    QImage page(dir + QString("/preferences_en@%1x.png").arg(ratio));
    page.setDevicePixelRatio(1);  // Qt reads "@2x" in a file name as a ratio of 2
    QPainter p(&image);
    p.drawImage(-x * ratio, -y * ratio, page);
    return image;
}

int benchAreas(const QString& dir, int runs)
{
    struct Area {
        const char* name;
        int x, y, w, h;
    } areas[] = {
        {"dialog message", 362, 218, 300, 150}, {"pane", 180, 130, 600, 400}, {"settings window", -20, -40, 1000, 700}};
    zanfo::recognizeLines(area(dir, 1, 0, 0, 200, 60));  // loads the models
    std::printf("%-18s %9s %5s %6s %9s %9s\n", "area", "size", "ratio", "lines", "median ms", "best ms");
    for (const Area& a : areas) {
        for (int ratio : {1, 2}) {
            const QImage picture = area(dir, ratio, a.x, a.y, a.w, a.h);
            std::vector<double> times;
            size_t lines = 0;
            for (int r = 0; r < runs; ++r) {
                const auto start = Clock::now();
                const auto read = zanfo::recognizeLines(picture);
                times.push_back(msSince(start));
                lines = read ? read->size() : 0;
            }
            std::sort(times.begin(), times.end());
            std::printf("%-18s %4dx%-4d %5d %6zu %9.0f %9.0f\n", a.name, a.w, a.h, ratio, lines,
                        times[times.size() / 2], times.front());
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Tesseract's OpenMP threads read the limit when the runtime loads, before main: start again
    // with it, as the program does.
    if (!std::getenv("OMP_THREAD_LIMIT")) {
        setenv("OMP_THREAD_LIMIT", "1", 1);
        execv("/proc/self/exe", argv);
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--areas")
        return benchAreas(argc > 2 ? argv[2] : ZANFO_FIXTURES_DIR, argc > 3 ? std::max(1, std::atoi(argv[3])) : 7);
    const QString dir = argc > 1 ? argv[1] : ZANFO_FIXTURES_DIR;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    const QString scratch = QDir::tempPath() + "/bench_recognize";
    QDir().mkpath(scratch);

    struct Picture {
        std::string name;
        int scale;
        QImage image;
    };
    std::vector<Picture> pictures;
    for (int first : {0, 3})
        pictures.push_back({std::string("packed from ") + Pages[first], 1, packed(dir, first)});
    for (int page = 0; page < 6; ++page)
        pictures.push_back({Pages[page], 2, cut(dir, page)});

    std::printf("%-34s %5s %6s %9s %9s %9s %7s %7s\n", "picture (1920x1080)", "scale", "lines", "zanfo ms", "tess ms",
                "tess1 ms", "ratio", "ratio1");
    double sums[2][3] = {};
    double cold = -1;
    for (const Picture& picture : pictures) {
        const std::string file = (scratch + "/" + QString::fromStdString(picture.name).replace(' ', '_') +
                                  QString("@%1x.png").arg(picture.scale))
                                     .toStdString();
        picture.image.save(QString::fromStdString(file));
        size_t lines = 0;
        double ours = 1e18;
        for (int r = 0; r < runs + (cold < 0 ? 1 : 0); ++r) {
            const auto start = Clock::now();
            const auto read = zanfo::recognizeLines(picture.image);
            const double ms = msSince(start);
            if (!read) {
                std::fprintf(stderr, "error: %s\n", read.error().c_str());
                return 1;
            }
            lines = read->size();
            if (cold < 0)
                cold = ms;
            else
                ours = std::min(ours, ms);
        }
        const double tess = commandMs(file, false, runs), tess1 = commandMs(file, true, runs);
        std::printf("%-34s %5d %6zu %9.0f %9.0f %9.0f %7.2f %7.2f\n", picture.name.c_str(), picture.scale, lines, ours,
                    tess, tess1, ours / tess, ours / tess1);
        double* s = sums[picture.scale - 1];
        s[0] += ours;
        s[1] += tess;
        s[2] += tess1;
    }
    for (int scale : {1, 2}) {
        const double* s = sums[scale - 1];
        std::printf(
            "scale %d: zanfo %.0f ms, tesseract %.0f ms (ratio %.2f), tesseract with OMP_THREAD_LIMIT=1 %.0f ms "
            "(ratio %.2f)\n",
            scale, s[0], s[1], s[0] / s[1], s[2], s[0] / s[2]);
    }
    std::printf("first call, loading the models: %.0f ms\n", cold);
    return 0;
}
