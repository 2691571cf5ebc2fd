// Another X client for the shortcut tests: it holds a key grab, or shows a focused window of its own,
// until its standard input closes.
//
//   zanfo_test_x_client grab KEYCODE STATE   prints "granted" or "refused"
//   zanfo_test_x_client window               prints "ready" once its window is mapped and focused
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Discards whatever arrives; read returns 0 at end of input and a negative value on an error, and
// both end the wait.
void waitForStdinToClose()
{
    char buffer[64];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
}

// The grab belongs to the connection, so it lasts until main disconnects. A refused client waits
// in the same way.
int holdGrab(xcb_connection_t* c, xcb_window_t root, int keyCode, int state)
{
    auto cookie = xcb_grab_key_checked(c, 0, root, static_cast<uint16_t>(state), static_cast<xcb_keycode_t>(keyCode),
                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    // Waits for the server's verdict: null means the grab was accepted. The line is therefore
    // printed only once the grab is in force.
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    std::puts(error ? "refused" : "granted");
    // Output to a pipe is block-buffered, so without the flush the reader would not see the line
    // while this client waits.
    std::fflush(stdout);
    std::free(error);
    waitForStdinToClose();
    return 0;
}

int showWindow(xcb_connection_t* c, const xcb_screen_t* screen)
{
    const xcb_window_t window = xcb_generate_id(c);
    // The values must follow the order of their mask bits: back pixel first, then event mask.
    const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 100, 100, 400, 300, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    const char title[] = "Other program";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof title - 1,
                        title);
    xcb_map_window(c, window);
    xcb_flush(c);
    // Focusing a window that is not yet viewable is an X error, so this waits for MapNotify, which
    // the structure mask selects. The 0x7f drops the bit that marks sent events.
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        std::free(event);
        if (mapped)
            break;
    }
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    // The reply comes only after the server has handled the focus request before it, so "ready" is
    // not printed too early.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::puts("ready");
    std::fflush(stdout);
    waitForStdinToClose();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fputs("no X server\n", stderr);
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // Stays 2 when the arguments fit neither form.
    int status = 2;
    if (argc == 4 && std::strcmp(argv[1], "grab") == 0)
        status = holdGrab(c, screen->root, std::atoi(argv[2]), std::atoi(argv[3]));
    else if (argc == 2 && std::strcmp(argv[1], "window") == 0)
        status = showWindow(c, screen);
    else
        std::fputs("usage: zanfo_test_x_client grab KEYCODE STATE | window\n", stderr);
    xcb_disconnect(c);
    return status;
}
