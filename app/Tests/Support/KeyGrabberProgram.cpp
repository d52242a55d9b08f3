// Holds one key combination of the X display, as another program that took it first would,
// until killed. Arguments: a key (a, c, d, j, n or space) and modifier names (shift, control,
// mod1 to mod5). Prints "grabbed", or "refused <X error code>" and exits 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

// The exit code tells the cases apart: 2 for bad arguments, no display or a key without a key
// code, 1 for a grab the X server refused.
int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: key-grabber <key> [modifier...]\n");
        return 2;
    }
    struct Named {
        const char *name;
        unsigned value;
    };
    const Named keys[] = {
        { "a", XK_a }, { "c", XK_c }, { "d", XK_d }, { "j", XK_j }, { "n", XK_n }, { "space", XK_space }
    };
    const Named modifiers[] = { { "shift", XCB_MOD_MASK_SHIFT },
        { "control", XCB_MOD_MASK_CONTROL },
        { "mod1", XCB_MOD_MASK_1 },
        { "mod2", XCB_MOD_MASK_2 },
        { "mod3", XCB_MOD_MASK_3 },
        { "mod4", XCB_MOD_MASK_4 },
        { "mod5", XCB_MOD_MASK_5 } };
    // Zero stands for "not found" until the loop has run, and is tested only after the modifiers
    // have been checked.
    xcb_keysym_t keysym = 0;
    for (const Named &key : keys) {
        if (std::strcmp(argv[1], key.name) == 0)
            keysym = key.value;
    }
    // Modifiers add up by OR, so "shift mod4" sets both bits; without modifiers the mask stays 0
    // and the bare key is grabbed.
    unsigned mask = 0;
    for (int i = 2; i < argc; ++i) {
        bool known = false;
        for (const Named &modifier : modifiers) {
            if (std::strcmp(argv[i], modifier.name) == 0) {
                mask |= modifier.value;
                known = true;
            }
        }
        if (!known) {
            std::fprintf(stderr, "unknown modifier %s\n", argv[i]);
            return 2;
        }
    }
    if (keysym == 0) {
        std::fprintf(stderr, "unknown key %s\n", argv[1]);
        return 2;
    }
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "no display\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(connection);
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
    // The list of codes ends with XCB_NO_SYMBOL, so an empty list has it in first place. Only the
    // first code is grabbed.
    if (!codes || codes[0] == XCB_NO_SYMBOL) {
        std::fprintf(stderr, "the key has no key code\n");
        return 2;
    }
    // The checked form keeps an error for xcb_request_check, which waits for the server's verdict.
    // The async modes leave keyboard and pointer events flowing while the key is held.
    const xcb_void_cookie_t cookie =
        xcb_grab_key_checked(connection, 1, root, uint16_t(mask), codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    std::free(codes);
    if (xcb_generic_error_t *error = xcb_request_check(connection, cookie)) {
        std::printf("refused %d\n", error->error_code);
        return 1;
    }
    std::printf("grabbed\n");
    // Into a pipe stdout is fully buffered, so without the flush a parent waiting for this line
    // would not see it.
    std::fflush(stdout);
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection))
        std::free(event);
    return 0;
}
