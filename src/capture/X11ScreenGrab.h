#pragma once
// Pictures of an X server's screen taken through shared memory (MIT-SHM). The server copies the
// screen straight into a segment that stays attached, and the picture is that segment: nothing is
// sent through the socket or copied again, and no new memory is touched. Qt's own grab has the server
// copy it into a new pixmap, then send every pixel through its socket (33 MB for a 4K screen) into new
// memory on both sides: 170–300 ms over a 4K screen, where page faults are slow, and the first grabs
// after the start took longest.

#include <QImage>
#include <QRect>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace zanfo {

class X11ScreenGrab {
public:
    // The application's grabber, made on first use and kept until the process ends; null when the
    // application does not run on X11, or when its server cannot share memory with it (a server
    // without MIT-SHM, a screen whose pixels are not 32-bit RGB). Main thread.
    static X11ScreenGrab* shared();

    // The root window's pixels in `devicePixels` (RGB32), in a segment lent to the picture until the
    // picture and its copies are gone; none when the server does not give them (the rectangle reaches
    // beyond the root window, no segment can be made or attached). Main thread; the picture may go
    // on any thread.
    std::optional<QImage> grab(const QRect& devicePixels);

    X11ScreenGrab(const X11ScreenGrab&) = delete;
    X11ScreenGrab& operator=(const X11ScreenGrab&) = delete;

private:
    // A block of memory shared with the server. Never freed while the grabber lives, which is as long
    // as the process: a picture's release may come late, from any thread.
    struct Segment {
        uint32_t name = 0;  // the server's name for it; 0 while there is none
        unsigned char* memory = nullptr;
        size_t size = 0;
        std::atomic<bool> lent{false};  // a picture holds it
    };
    // One per screen of a desk of up to four, or of two while the last request's pictures are still
    // held; a screen beyond that is grabbed through Qt.
    static constexpr size_t MostSegments = 4;

    X11ScreenGrab(xcb_connection_t* connection, uint32_t root);
    ~X11ScreenGrab() = default;  // never destroyed: see shared()

    // A segment that no picture holds, of at least `bytes`, attached to the server; null when none is
    // free or can be made.
    Segment* freeSegment(size_t bytes);
    bool attach(Segment& segment, size_t bytes);
    void detach(Segment& segment);

    xcb_connection_t* connection_;
    uint32_t root_;
    std::vector<std::unique_ptr<Segment>> segments_;
    bool refused_ = false;  // the server would not attach a segment
};

}  // namespace zanfo
