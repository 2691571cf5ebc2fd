#pragma once
// The translated picture of a request: W / s by H / s points, drawn on demand (the erased capture,
// then every translation fitted into its block). The result window draws it on screen; copying and
// saving draw it into an image at the capture's pixel size.

#include <QImage>
#include <QSizeF>

class QPainter;
class QRectF;

namespace zanfo {

class ResultPicture {
public:
    virtual ~ResultPicture() = default;

    // Size in points.
    virtual QSizeF size() const = 0;

    // Draws the whole picture into dest (in the painter's coordinates, points).
    virtual void draw(QPainter& painter, const QRectF& dest) const = 0;

    // The picture drawn at `scale` pixels per point: an image of the capture's pixel size whose device
    // pixel ratio is `scale`.
    virtual QImage toImage(double scale) const = 0;
};

}  // namespace zanfo
