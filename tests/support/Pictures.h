#pragma once
// What tests of a request on screen compare the screen with: `zanfo translate` of the same pixels, and
// the share of pixels that differ by more than anti-aliasing makes them.
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>

namespace zanfo::test {

// What `zanfo translate` (the program at `binary`) makes of a picture at a scale, to French, offline.
inline QImage translatedFile(const QString& binary, const QImage& cut, double scale, int limitMs)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("area.png"), out = dir.filePath("area-fr.png");
    cut.save(in);
    QProcess command;
    command.start(
        binary, {"translate", in, "-o", out, "--scale", QString::number(scale), "--target", "fr", "--engine", "apple"});
    command.waitForFinished(limitMs);
    return QImage(out).convertToFormat(QImage::Format_RGB32);
}

// Share of pixels farther apart than anti-aliasing makes them; 1 for pictures of different sizes.
inline double differingShare(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 1;
    long differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d =
                std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            if (d > 24)
                ++differing;
        }
    }
    return static_cast<double>(differing) / (a.width() * a.height());
}

}  // namespace zanfo::test
