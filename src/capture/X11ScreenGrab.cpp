#include "capture/X11ScreenGrab.h"

#include <QGuiApplication>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace zanfo {

namespace {

template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_connection_t* qtConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The visual of the root window, found in the screen's list of depths.
const xcb_visualtype_t* rootVisual(const xcb_screen_t* screen)
{
    for (auto depth = xcb_screen_allowed_depths_iterator(screen); depth.rem; xcb_depth_next(&depth)) {
        for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem; xcb_visualtype_next(&visual)) {
            if (visual.data->visual_id == screen->root_visual)
                return visual.data;
        }
    }
    return nullptr;
}

// Whether the server's pixels of this screen are laid out as a QImage's RGB32 pixels on this machine:
// 32 bits each, 8 per channel in the order 0x..RRGGBB, in the machine's byte order.
bool pixelsAreRgb32(const xcb_setup_t* setup, const xcb_screen_t* screen)
{
    if (screen->root_depth != 24 && screen->root_depth != 32)
        return false;
    bool thirtyTwoBits = false;
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem; xcb_format_next(&format)) {
        if (format.data->depth == screen->root_depth)
            thirtyTwoBits = format.data->bits_per_pixel == 32;
    }
    const uint32_t one = 1;
    const bool littleEndian = *reinterpret_cast<const unsigned char*>(&one) == 1;
    const uint8_t machineOrder = littleEndian ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST;
    const xcb_visualtype_t* visual = rootVisual(screen);
    return thirtyTwoBits && setup->image_byte_order == machineOrder && visual &&
           visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR && visual->red_mask == 0xff0000 &&
           visual->green_mask == 0x00ff00 && visual->blue_mask == 0x0000ff;
}

bool serverSharesMemory(xcb_connection_t* connection)
{
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shm_id);
    if (!extension || !extension->present)
        return false;
    ReplyPtr<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr), &std::free);
    return version != nullptr;
}

// RGB32 pixels are opaque: the server leaves the byte above the colour as it pleases.
void makeOpaque(unsigned char* memory, size_t pixels)
{
    auto* pixel = reinterpret_cast<uint32_t*>(memory);
    for (size_t i = 0; i < pixels; ++i)
        pixel[i] |= 0xff000000u;
}

}  // namespace

X11ScreenGrab* X11ScreenGrab::shared()
{
    // Made once for the application's connection, on the main thread; never destroyed, since at exit
    // the connection may be closed before static objects go. The segments are freed by the system with
    // the process.
    static X11ScreenGrab* grabber = nullptr;
    static xcb_connection_t* triedFor = nullptr;
    xcb_connection_t* connection = qtConnection();
    if (!connection)
        return nullptr;
    if (connection == triedFor)
        return grabber;
    triedFor = connection;
    grabber = nullptr;
    if (!serverSharesMemory(connection))
        return nullptr;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    if (screen && pixelsAreRgb32(setup, screen))
        grabber = new X11ScreenGrab(connection, screen->root);
    return grabber;
}

X11ScreenGrab::X11ScreenGrab(xcb_connection_t* connection, uint32_t root) : connection_(connection), root_(root) {}

X11ScreenGrab::Segment* X11ScreenGrab::freeSegment(size_t bytes)
{
    if (refused_)
        return nullptr;
    Segment* smaller = nullptr;
    for (const auto& segment : segments_) {
        if (segment->lent.load(std::memory_order_acquire))
            continue;
        if (segment->size >= bytes)
            return segment.get();
        smaller = segment.get();
    }
    if (!smaller && segments_.size() < MostSegments)
        smaller = segments_.emplace_back(std::make_unique<Segment>()).get();
    if (!smaller)
        return nullptr;
    detach(*smaller);
    return attach(*smaller, bytes) ? smaller : nullptr;
}

bool X11ScreenGrab::attach(Segment& segment, size_t bytes)
{
    // Private to this user, and marked for removal as soon as the server holds it: the system frees it
    // when both have let go, whichever way this process ends.
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return false;
    void* memory = shmat(id, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    const uint32_t name = xcb_generate_id(connection_);
    ReplyPtr<xcb_generic_error_t> error(
        xcb_request_check(connection_, xcb_shm_attach_checked(connection_, name, static_cast<uint32_t>(id), 0)),
        &std::free);
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        // The server cannot reach this process's memory (a display on another machine): it never will.
        shmdt(memory);
        refused_ = true;
        return false;
    }
    segment.name = name;
    segment.memory = static_cast<unsigned char*>(memory);
    segment.size = bytes;
    return true;
}

void X11ScreenGrab::detach(Segment& segment)
{
    if (!segment.name)
        return;
    xcb_shm_detach(connection_, segment.name);
    shmdt(segment.memory);
    segment.name = 0;
    segment.memory = nullptr;
    segment.size = 0;
}

std::optional<QImage> X11ScreenGrab::grab(const QRect& devicePixels)
{
    // The protocol's coordinates are 16-bit.
    if (devicePixels.isEmpty() || devicePixels.x() < INT16_MIN || devicePixels.y() < INT16_MIN ||
        devicePixels.right() > INT16_MAX || devicePixels.bottom() > INT16_MAX || devicePixels.width() > UINT16_MAX ||
        devicePixels.height() > UINT16_MAX)
        return std::nullopt;
    const size_t pixels = size_t(devicePixels.width()) * size_t(devicePixels.height());
    Segment* segment = freeSegment(pixels * 4);
    if (!segment)
        return std::nullopt;
    const auto cookie = xcb_shm_get_image(
        connection_, root_, static_cast<int16_t>(devicePixels.x()), static_cast<int16_t>(devicePixels.y()),
        static_cast<uint16_t>(devicePixels.width()), static_cast<uint16_t>(devicePixels.height()), ~0u,
        XCB_IMAGE_FORMAT_Z_PIXMAP, segment->name, 0);
    xcb_generic_error_t* error = nullptr;
    ReplyPtr<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(connection_, cookie, &error), &std::free);
    std::free(error);
    if (!reply || reply->size < pixels * 4)
        return std::nullopt;
    makeOpaque(segment->memory, pixels);
    segment->lent.store(true, std::memory_order_release);
    const auto giveBack = [](void* lent) { static_cast<Segment*>(lent)->lent.store(false, std::memory_order_release); };
    QImage picture(segment->memory, devicePixels.width(), devicePixels.height(), devicePixels.width() * 4,
                   QImage::Format_RGB32, giveBack, segment);
    if (picture.isNull()) {
        segment->lent.store(false, std::memory_order_release);
        return std::nullopt;
    }
    return picture;
}

}  // namespace zanfo
