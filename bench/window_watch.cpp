// Starts a program and reports how long it took until it mapped a top-level window with a given
// title, watching the X server's map events (so a program is judged by what the server sees, not
// by what it says about itself). The program runs in its own process group, which is stopped after.
//
//   bench_window_watch [--title T] [--min-width W] [--timeout S] -- program args...
//
// Prints one line: "mapped_ms=<milliseconds from fork to map> size=<W>x<H> first_ms=<milliseconds until the
// program's first window of any title was mapped>", or "timeout" / "exited".
// Exit status: 0 when the window was seen, 2 on timeout or failure.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    std::string title = "Moriv";
    int min_width = 0;
    double timeout_s = 60;
    std::vector<char*> argv;
};

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (i + 1 >= argc) return std::nullopt;
        if (a == "--title") o.title = argv[++i];
        else if (a == "--min-width") o.min_width = std::atoi(argv[++i]);
        else if (a == "--timeout") o.timeout_s = std::atof(argv[++i]);
        else return std::nullopt;
    }
    for (; i < argc; ++i) o.argv.push_back(argv[i]);
    if (o.argv.empty()) return std::nullopt;
    o.argv.push_back(nullptr);
    return o;
}

// The window's title, from _NET_WM_NAME (UTF-8, what GTK sets) or else WM_NAME.
std::string window_title(Display* d, Window w) {
    Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data) {
        out.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        if (!out.empty()) return out;
    }
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        out = name;
        XFree(name);
    }
    return out;
}

bool matches(Display* d, Window w, const Options& o) {
    XWindowAttributes attr;
    if (!XGetWindowAttributes(d, w, &attr)) return false;
    if (attr.override_redirect || attr.width < o.min_width) return false;
    return window_title(d, w) == o.title;
}

void stop_group(pid_t pid) {
    kill(-pid, SIGTERM);
    // Bounded wait for the whole group (web and network processes included), then force it.
    for (int i = 0; i < 100; ++i) {
        int status;
        waitpid(pid, &status, WNOHANG);
        if (kill(-pid, 0) != 0) return;
        usleep(50'000);
    }
    kill(-pid, SIGKILL);
    for (int i = 0; i < 100 && kill(-pid, 0) == 0; ++i) {
        int status;
        waitpid(pid, &status, WNOHANG);
        usleep(20'000);
    }
}

int x_error_handler(Display*, XErrorEvent*) { return 0; }  // a window may vanish while we look at it

}  // namespace

int main(int argc, char** argv) {
    auto opts = parse(argc, argv);
    if (!opts) {
        std::fprintf(stderr, "usage: %s [--title T] [--min-width W] [--timeout S] -- program args...\n", argv[0]);
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(x_error_handler);
    Window root = DefaultRootWindow(d);
    // Subscribed before the program starts, so no map can be missed.
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);

    const auto t0 = Clock::now();
    pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        setpgid(0, 0);
        close(ConnectionNumber(d));
        execvp(opts->argv[0], opts->argv.data());
        _exit(127);
    }
    setpgid(pid, pid);

    const auto deadline = t0 + std::chrono::duration<double>(opts->timeout_s);
    std::optional<double> mapped_ms, first_ms;
    int width = 0, height = 0;
    bool child_gone = false;
    while (!mapped_ms && Clock::now() < deadline && !child_gone) {
        while (XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type != MapNotify || ev.xmap.event != root) continue;
            const auto t = Clock::now();
            if (!first_ms) {
                XWindowAttributes attr;
                if (XGetWindowAttributes(d, ev.xmap.window, &attr) && !attr.override_redirect)
                    first_ms = std::chrono::duration<double, std::milli>(t - t0).count();
            }
            if (matches(d, ev.xmap.window, *opts)) {
                mapped_ms = std::chrono::duration<double, std::milli>(t - t0).count();
                XWindowAttributes attr;
                if (XGetWindowAttributes(d, ev.xmap.window, &attr)) {
                    width = attr.width;
                    height = attr.height;
                }
                break;
            }
        }
        if (mapped_ms) break;
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) child_gone = true;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, 20);
    }
    if (!child_gone) stop_group(pid);
    XCloseDisplay(d);
    if (!mapped_ms) {
        std::printf(child_gone ? "exited\n" : "timeout\n");
        return 2;
    }
    std::printf("mapped_ms=%.1f size=%dx%d first_ms=%.1f\n", *mapped_ms, width, height, first_ms.value_or(*mapped_ms));
    return 0;
}
