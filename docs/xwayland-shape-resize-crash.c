/*
 * Crashes Xwayland 24.1 (SIGSEGV in fbBlt, from ProcPutImage/ProcShmPutImage)
 * with a plain X11 client: a mapped window is grown while its bounding shape
 * lies wholly outside the window's current rectangle, and is then drawn at its
 * new size.
 *
 *   cc -o xwayland-shape-resize-crash xwayland-shape-resize-crash.c $(pkg-config --cflags --libs xcb xcb-shape)
 *   ./xwayland-shape-resize-crash [CYCLES] [covering]
 *
 * Each cycle: the window is drawn a few times at 34x200 (so that Xwayland
 * keeps a few window buffers of that size), its bounding shape is set to a
 * rectangle that lies inside the 300x660 it is about to become but outside the
 * 34x200 it is now, it is moved and resized to 300x660 in one ConfigureWindow,
 * and drawn at 300x660 again; then the same back to 34x200. Exits 0 when every
 * cycle went through, 1 when the server went away (with Xwayland 24.1.6 under
 * mutter 48.7 that is the first cycle). With "covering" the shape covers the
 * window's current rectangle as well, and the server lives.
 *
 * What happens in the server: composite reallocates the window pixmap from
 * ConfigNotify, while the window still has its old geometry. Its winSize (old
 * rectangle intersected with the new shape) is then empty, so
 * xwl_window_set_window_pixmap() returns before xwl_window_buffers_dispose(),
 * and the window keeps its 34x200 buffers. The next commit
 * (xwl_window_swap_pixmap) makes one of them the pixmap of the 300x660
 * window, and the next PutImage writes past its end.
 */
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static void pause_ms(long ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, NULL);
}

static int gone(xcb_connection_t *c) {
    return xcb_connection_has_error(c) != 0;
}

/* A round trip: true while the server still answers. */
static int alive(xcb_connection_t *c) {
    xcb_get_input_focus_reply_t *r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL);
    free(r);
    return r != NULL && !gone(c);
}

static void fill(xcb_connection_t *c, xcb_window_t w, xcb_gcontext_t gc, int width, int height, uint8_t depth,
                 uint32_t colour) {
    const size_t size = (size_t)width * height * 4;
    uint32_t *pixels = malloc(size);
    for (size_t i = 0; i < size / 4; ++i)
        pixels[i] = colour;
    xcb_generic_error_t *error = xcb_request_check(
        c, xcb_put_image_checked(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, gc, width, height, 0, 0, 0, depth, size,
                                 (uint8_t *)pixels));
    if (error) {
        fprintf(stderr, "PutImage %dx%d: X error %d\n", width, height, error->error_code);
        free(error);
    }
    free(pixels);
}

/* Draws a few frames, the pause letting Xwayland commit each and the
 * compositor release the earlier buffers. */
static void frames(xcb_connection_t *c, xcb_window_t w, xcb_gcontext_t gc, int width, int height, uint8_t depth,
                   int count) {
    for (int i = 0; i < count && !gone(c); ++i) {
        fill(c, w, gc, width, height, depth, i % 2 ? 0xff2a6f97 : 0xff61c0a0);
        pause_ms(40);
    }
}

static void shape_to(xcb_connection_t *c, xcb_window_t w, int16_t x, int16_t y, uint16_t width, uint16_t height) {
    xcb_rectangle_t r = {x, y, width, height};
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, w, 0, 0, 1, &r);
}

static void configure(xcb_connection_t *c, xcb_window_t w, int x, int y, int width, int height) {
    const uint32_t values[] = {(uint32_t)x, (uint32_t)y, (uint32_t)width, (uint32_t)height};
    xcb_configure_window(c, w,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(c);
}

int main(int argc, char **argv) {
    const int cycles = argc > 1 ? atoi(argv[1]) : 10;
    const int covering = argc > 2 && strcmp(argv[2], "covering") == 0;
    int screen_number = 0;
    xcb_connection_t *c = xcb_connect(NULL, &screen_number);
    if (gone(c)) {
        fprintf(stderr, "no X display\n");
        return 2;
    }
    const xcb_query_extension_reply_t *shape = xcb_get_extension_data(c, &xcb_shape_id);
    if (!shape || !shape->present) {
        fprintf(stderr, "no SHAPE extension\n");
        return 2;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number; ++i)
        xcb_screen_next(&it);
    xcb_screen_t *screen = it.data;

    /* mutter starts Xwayland when the first X client connects; a window made
     * before mutter has taken the display over gets no Wayland surface until
     * much later, and nothing of it is committed: wait for the compositing
     * manager. */
    char cm_name[32];
    snprintf(cm_name, sizeof cm_name, "_NET_WM_CM_S%d", screen_number);
    xcb_intern_atom_reply_t *cm = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(cm_name), cm_name), NULL);
    for (int i = 0; cm && i < 200; ++i) {
        xcb_get_selection_owner_reply_t *owner =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, cm->atom), NULL);
        const int up = owner && owner->owner != XCB_WINDOW_NONE;
        free(owner);
        if (up)
            break;
        pause_ms(50);
    }
    free(cm);
    /* It takes over the windows a little after it has the selection. */
    pause_ms(1500);

    /* A small window on the right edge, and the larger one it grows into,
     * both flush with that edge (a panel that slides out of it). */
    const int sw = screen->width_in_pixels, sh = screen->height_in_pixels;
    const int small_w = 34, small_h = 200, large_w = 300, large_h = sh - 140;
    const int small_x = sw - small_w, small_y = sh - 260, large_x = sw - large_w, large_y = 80;
    /* Where the small window's rectangle lies inside the large one. */
    const int in_x = small_x - large_x, in_y = small_y - large_y;
    const int in_h = large_y + large_h - small_y < small_h ? large_y + large_h - small_y : small_h;

    /* A window with an alpha channel, as toolkits make for rounded corners. */
    xcb_visualid_t visual = 0;
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem && !visual; xcb_depth_next(&d)) {
        if (d.data->depth != 32)
            continue;
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                visual = v.data->visual_id;
                break;
            }
        }
    }
    if (!visual) {
        fprintf(stderr, "no 32-bit visual\n");
        return 2;
    }
    const uint8_t depth = 32;
    const xcb_colormap_t colormap = xcb_generate_id(c);
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t values[] = {0, 0, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE, colormap};
    xcb_create_window(c, depth, w, screen->root, small_x, small_y, small_w, small_h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      visual, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
                      values);
    const char title[] = "xwayland-shape-resize-crash";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, strlen(title), title);
    /* Undecorated, so that the window manager maps it as it is, without a frame. */
    xcb_intern_atom_reply_t *motif =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen("_MOTIF_WM_HINTS"), "_MOTIF_WM_HINTS"), NULL);
    if (motif) {
        const uint32_t hints[5] = {2 /* decorations */, 0, 0 /* none */, 0, 0};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, motif->atom, motif->atom, 32, 5, hints);
        free(motif);
    }
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, w, 0, NULL);
    xcb_map_window(c, w);
    /* Placed where it was made, as toolkits do when they show a window. */
    configure(c, w, small_x, small_y, small_w, small_h);
    for (xcb_generic_event_t *e; (e = xcb_wait_for_event(c));) {
        const int type = e->response_type & ~0x80;
        free(e);
        if (type == XCB_EXPOSE)
            break;
    }
    /* Drawn for a while, so that the compositor has shown it and handed
     * buffers back for reuse. */
    frames(c, w, gc, small_w, small_h, depth, 25);

    for (int cycle = 1; cycle <= cycles; ++cycle) {
        /* Grow: the shape first, where the small part will be in the large window. */
        frames(c, w, gc, small_w, small_h, depth, 6);
        if (covering) {
            const xcb_rectangle_t both[] = {{0, 0, small_w, in_h}, {in_x, in_y, small_w, in_h}};
            xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, w, 0, 0, 2,
                                 both);
        } else {
            shape_to(c, w, in_x, in_y, small_w, in_h);
        }
        configure(c, w, large_x, large_y, large_w, large_h);
        frames(c, w, gc, large_w, large_h, depth, 6);
        if (!alive(c)) {
            printf("cycle %d: the X server went away after the window grew\n", cycle);
            return 1;
        }
        /* And back: the whole large window, then no shape at the small size. */
        shape_to(c, w, 0, 0, large_w, large_h);
        configure(c, w, small_x, small_y, small_w, small_h);
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, w, 0, 0, XCB_NONE);
        frames(c, w, gc, small_w, small_h, depth, 6);
        if (!alive(c)) {
            printf("cycle %d: the X server went away after the window shrank\n", cycle);
            return 1;
        }
        printf("cycle %d: the server still runs\n", cycle);
        fflush(stdout);
    }
    xcb_disconnect(c);
    return 0;
}
