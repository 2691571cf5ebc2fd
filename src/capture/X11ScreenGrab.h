#pragma once
// Pictures of an X server's screen taken through shared memory (MIT-SHM). The server copies the
// screen straight into a segment that stays attached from one grab to the next. Qt's own grab has the
// server copy it into a new pixmap, then send every pixel through its socket (33 MB for a 4K screen)
// into new memory on both sides: 170–300 ms over a 4K screen, where page faults are slow, and the
// first grabs after the start took longest.

#include <QImage>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <optional>

struct xcb_connection_t;

namespace zanfo {

class X11ScreenGrab {
public:
    // The application's grabber, made on first use and kept until the process ends; null when the
    // application does not run on X11, or when its server cannot share memory with it (a server
    // without MIT-SHM, a screen whose pixels are not 32-bit RGB). Main thread.
    static X11ScreenGrab* shared();

    // The root window's pixels in `devicePixels`, as a picture of its own (RGB32); none when the
    // server does not give them (the rectangle reaches beyond the root window, no segment can be made).
    std::optional<QImage> grab(const QRect& devicePixels);

    // Makes the segment big enough for `devicePixels` and grabs it once, unkept: the server and this
    // process then find the segment's memory in place, and the first grab costs what later ones cost.
    void prepare(const QRect& devicePixels);

    X11ScreenGrab(const X11ScreenGrab&) = delete;
    X11ScreenGrab& operator=(const X11ScreenGrab&) = delete;

private:
    X11ScreenGrab(xcb_connection_t* connection, uint32_t root);
    ~X11ScreenGrab() = default;  // never destroyed: see shared()

    // A segment of at least `bytes`, attached to the server; false when none can be made.
    bool reserve(size_t bytes);
    // The server's copy of `devicePixels` into the segment.
    bool copyIntoSegment(const QRect& devicePixels);

    xcb_connection_t* connection_;
    uint32_t root_;
    uint32_t segment_ = 0;  // the server's name for the segment; 0 while there is none
    unsigned char* memory_ = nullptr;
    size_t size_ = 0;
    bool refused_ = false;  // the server would not attach a segment
};

}  // namespace zanfo
