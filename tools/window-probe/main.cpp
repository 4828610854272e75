// Starts a program and times, as the X server sees it, its first top-level window being
// mapped and then painted (its pixels differ from what the server held at the mapping), and
// the program's peak memory until then plus a settling time; then ends it:
//   window-probe [--settle MS] PROGRAM [ARGS...]
// prints "map_ms M paint_ms P maxrss_kb R". The same for every program measured, whatever
// toolkit it uses; the pixels are polled every millisecond.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The window's pixels, or empty when they cannot be read (not viewable yet).
std::vector<unsigned char> PixelsOf(xcb_connection_t* x, xcb_window_t window) {
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(x, window);
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(x, geometryCookie, nullptr), &std::free);
    if (!geometry) {
        return {};
    }
    const xcb_get_image_cookie_t cookie = xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                                        geometry->width, geometry->height, ~0u);
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(x, cookie, nullptr), &std::free);
    if (!image) {
        return {};
    }
    const unsigned char* data = xcb_get_image_data(image.get());
    return {data, data + xcb_get_image_data_length(image.get())};
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    long settleMs = 300;
    if (argc > 2 && std::strcmp(argv[1], "--settle") == 0) {
        settleMs = std::atol(argv[2]);
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: window-probe [--settle MS] PROGRAM [ARGS...]\n");
        return 2;
    }
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x) != 0) {
        std::fprintf(stderr, "window-probe: no X server\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);

    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[first], argv + first);
        std::perror("window-probe: exec");
        _exit(127);
    }
    if (child < 0) {
        return 1;
    }
    const auto giveUp = start + std::chrono::seconds(30);
    xcb_window_t window = XCB_NONE;
    double mapMs = -1;
    double paintMs = -1;
    std::vector<unsigned char> atMap;
    while (Clock::now() < giveUp && paintMs < 0) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && window == XCB_NONE) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                if (map->override_redirect == 0) {
                    window = map->window;
                    mapMs = MsSince(start);
                    atMap = PixelsOf(x, window);
                }
            }
            std::free(event);
        }
        if (window != XCB_NONE) {
            const std::vector<unsigned char> now = PixelsOf(x, window);
            if (!now.empty() && now != atMap) {
                paintMs = MsSince(start);
                break;
            }
        }
        if (waitpid(child, nullptr, WNOHANG) == child) {
            std::fprintf(stderr, "window-probe: %s ended before it painted\n", argv[first]);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    kill(child, SIGTERM);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) {
        return 1;
    }
    xcb_disconnect(x);
    std::printf("map_ms %.1f paint_ms %.1f maxrss_kb %ld\n", mapMs, paintMs, usage.ru_maxrss);
    return paintMs < 0 ? 1 : 0;
}
