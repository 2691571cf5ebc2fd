/* Injects pointer and key events into the KWin of tests/support/with-wayland.sh, through KWin's
 * org_kde_kwin_fake_input protocol. KWin offers that protocol only to an executable named by the Exec
 * line of a .desktop file with X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input; the script writes one.
 *
 * Usage: zanfo_fake_input COMMAND...
 *   move:X,Y      pointer to X,Y in logical global coordinates (the second output starts at x = 1280)
 *   down, up      left button pressed, released
 *   key:CODE      key pressed and released (evdev code: 29 Ctrl, 56 Alt, 42 Shift, 20 T...)
 *   keydown:CODE, keyup:CODE
 *   sleep:MS
 * Each command reaches the compositor before the next one is sent. Exits 0 when all of them did. */
#include "fake-input-client-protocol.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <wayland-client.h>

enum { ButtonLeft = 0x110, Released = 0, Pressed = 1 };

static struct org_kde_kwin_fake_input* fakeInput;

static void onGlobal(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0)
        fakeInput = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, version < 4 ? version : 4);
}

static void onGlobalRemoved(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registryListener = {onGlobal, onGlobalRemoved};

/* Sends one command; 0 when it is not one. */
static int sendCommand(struct wl_display* display, const char* command)
{
    double x, y;
    unsigned code;
    if (sscanf(command, "move:%lf,%lf", &x, &y) == 2) {
        org_kde_kwin_fake_input_pointer_motion_absolute(fakeInput, wl_fixed_from_double(x), wl_fixed_from_double(y));
    } else if (strcmp(command, "down") == 0 || strcmp(command, "up") == 0) {
        org_kde_kwin_fake_input_button(fakeInput, ButtonLeft, command[0] == 'd' ? Pressed : Released);
    } else if (sscanf(command, "keydown:%u", &code) == 1) {
        org_kde_kwin_fake_input_keyboard_key(fakeInput, code, Pressed);
    } else if (sscanf(command, "keyup:%u", &code) == 1) {
        org_kde_kwin_fake_input_keyboard_key(fakeInput, code, Released);
    } else if (sscanf(command, "key:%u", &code) == 1) {
        org_kde_kwin_fake_input_keyboard_key(fakeInput, code, Pressed);
        wl_display_roundtrip(display);
        usleep(20000);
        org_kde_kwin_fake_input_keyboard_key(fakeInput, code, Released);
    } else if (sscanf(command, "sleep:%u", &code) == 1) {
        usleep(code * 1000);
    } else {
        return 0;
    }
    return 1;
}

int main(int argc, char** argv)
{
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "fake-input: no Wayland display\n");
        return 1;
    }
    wl_registry_add_listener(wl_display_get_registry(display), &registryListener, NULL);
    wl_display_roundtrip(display);
    if (!fakeInput) {
        fprintf(stderr, "fake-input: the compositor does not offer org_kde_kwin_fake_input to this program\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fakeInput, "zanfo tests", "drives the test desktop");
    for (int i = 1; i < argc; i++) {
        if (!sendCommand(display, argv[i])) {
            fprintf(stderr, "fake-input: unknown command %s\n", argv[i]);
            return 2;
        }
        if (wl_display_roundtrip(display) < 0) {
            fprintf(stderr, "fake-input: the compositor refused %s\n", argv[i]);
            return 1;
        }
        /* Lets the compositor deliver the event before the next one, as a hand would. */
        usleep(20000);
    }
    wl_display_disconnect(display);
    return 0;
}
