#pragma once
// The full-screen overlay on which the user drags the area to translate.

#include "core/Records.h"

#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>
#include <string>

namespace zanfo {

// The chosen area: a rectangle in Qt's virtual-desktop coordinates (logical pixels, origin top-left)
// and the name of the screen it was chosen on.
struct Area {
    Rect rect;
    std::string screen;
};

class SelectionOverlay {
public:
    virtual ~SelectionOverlay() = default;
    // Opens the overlay; `done` runs once on the main thread, after every overlay window has left the
    // screen, with the area, or with none when the user cancelled.
    virtual void begin(std::function<void(std::optional<Area>)> done) = 0;
    // Sets up beforehand, off the screen, what the first begin() would otherwise set up while the user
    // waits. For a program that opens the overlay later.
    virtual void prepare() {}
};

// The rectangle between the point where the drag started and where the pointer is, either way round.
QRectF selectionRect(QPointF start, QPointF current);

// Only a drag larger than 12 logical pixels both ways selects; anything smaller (a click) cancels.
inline constexpr double SmallestSelection = 12;
bool isSelection(const QRectF& rect);

}  // namespace zanfo
