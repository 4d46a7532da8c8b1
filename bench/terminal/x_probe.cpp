// What a person sees, read from the X server: a rectangle of the root window grabbed through shared
// memory (MIT-SHM) as fast as it asks, and keys sent through XTest, so one process holds both the
// send time and the time the screen changed. The same probe times every terminal.
//
//   bench_x_probe blink --rect X,Y,W,H [--ms 3000]
//       prints the times (ms) at which the rectangle changed while idle: a blinking cursor's period
//   bench_x_probe bbox --rect X,Y,W,H --key KEYSYM [--ms 800]
//       sends the key and prints the bounding box of every pixel that changed within --ms
//   bench_x_probe keys --rect X,Y,W,H --keys K1,K2,... [--count N] [--gap MS] [--timeout MS] [--sync-blink]
//       for each key (the list repeated up to --count keys): waits until the rectangle is still
//       (with --sync-blink, first for a change: just after a blink edge, the next is half a period
//       away), sends it and prints the milliseconds to the first changed pixel
//   bench_x_probe learn --rect X,Y,W,H [--timeout MS] [--tolerance T]
//       sends Return, waits until the rectangle is still again and prints the colour of the
//       longest horizontal run of one colour among the changed pixels (the end marker's colour)
//   bench_x_probe run --rect X,Y,W,H --color RRGGBB [--min-run PX] [--interval MS] [--timeout MS] [--tolerance T]
//       sends Return and prints the milliseconds until a horizontal run of --min-run pixels of
//       that colour shows in the rectangle (polled every --interval ms)
// "One colour" is within --tolerance (default 24) on each channel: a band over a textured
// background is not one exact colour.
//
// Output: one "key=value ..." line per figure. Exit 0 with "timeout=1" when a wait ran out.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void sleep_ms(double ms) {
    if (ms <= 0) return;
    timespec ts{static_cast<time_t>(ms / 1e3), static_cast<long>((ms - static_cast<time_t>(ms / 1e3) * 1e3) * 1e6)};
    nanosleep(&ts, nullptr);
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

class Grabber {
public:
    Grabber(Display* dpy, Rect r) : dpy_(dpy), r_(r) {
        const int screen = DefaultScreen(dpy);
        image_ = XShmCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), ZPixmap, nullptr, &shm_,
                                 r.w, r.h);
        if (!image_) return;
        shm_.shmid =
            shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * image_->height, IPC_CREAT | 0600);
        if (shm_.shmid < 0) return;
        shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        shm_.readOnly = False;
        ok_ = XShmAttach(dpy, &shm_) != 0;
        XSync(dpy, False);
        // Gone with the last detach, even if this process is killed.
        shmctl(shm_.shmid, IPC_RMID, nullptr);
    }
    ~Grabber() {
        if (ok_) XShmDetach(dpy_, &shm_);
        if (shm_.shmaddr) shmdt(shm_.shmaddr);
        if (image_) {
            image_->data = nullptr;
            XDestroyImage(image_);
        }
    }
    bool ok() const { return ok_; }
    // One grab into the shared image; false if the server refused it (the rectangle off screen).
    bool grab() { return XShmGetImage(dpy_, DefaultRootWindow(dpy_), image_, r_.x, r_.y, AllPlanes) != 0; }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(image_->data); }
    size_t size() const { return static_cast<size_t>(image_->bytes_per_line) * image_->height; }
    int stride() const { return image_->bytes_per_line; }
    uint32_t pixel(int x, int y) const {
        uint32_t v;
        std::memcpy(&v, data() + static_cast<size_t>(y) * stride() + x * 4, 4);
        return v & 0xffffffu;
    }
    const Rect& rect() const { return r_; }

private:
    Display* dpy_;
    Rect r_;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
    bool ok_ = false;
};

struct Args {
    std::string mode;
    Rect rect;
    std::string key = "Return";
    std::vector<std::string> keys;
    int count = 20;
    double gap = 150, timeout = 2000, ms = 3000, interval = 25, still = 40;
    int min_run = 150;
    int tolerance = 24;
    uint32_t color = 0;
    bool sync_blink = false;
};

bool parse_rect(const char* s, Rect& r) { return std::sscanf(s, "%d,%d,%d,%d", &r.x, &r.y, &r.w, &r.h) == 4; }

bool parse(int argc, char** argv, Args& a) {
    if (argc < 2) return false;
    a.mode = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string k = argv[i];
        if (k == "--sync-blink") {
            a.sync_blink = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const char* v = argv[++i];
        if (k == "--rect") {
            if (!parse_rect(v, a.rect)) return false;
        } else if (k == "--key") a.key = v;
        else if (k == "--keys") {
            std::string all = v;
            for (size_t at = 0; at <= all.size();) {
                size_t end = all.find(',', at);
                if (end == std::string::npos) end = all.size();
                if (end > at) a.keys.push_back(all.substr(at, end - at));
                at = end + 1;
            }
        } else if (k == "--count") a.count = std::atoi(v);
        else if (k == "--gap") a.gap = std::atof(v);
        else if (k == "--timeout") a.timeout = std::atof(v);
        else if (k == "--ms") a.ms = std::atof(v);
        else if (k == "--interval") a.interval = std::atof(v);
        else if (k == "--still") a.still = std::atof(v);
        else if (k == "--min-run") a.min_run = std::atoi(v);
        else if (k == "--tolerance") a.tolerance = std::atoi(v);
        else if (k == "--color") a.color = static_cast<uint32_t>(std::strtoul(v, nullptr, 16));
        else return false;
    }
    return a.rect.w > 0 && a.rect.h > 0;
}

bool send_key(Display* dpy, const std::string& name) {
    const KeySym sym = XStringToKeysym(name.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
    if (code == 0) return false;
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    XFlush(dpy);
    return true;
}

// Polls until the image differs from `ref`; answers the time of the grab that showed it, or -1.
double until_changed(Grabber& g, const std::vector<uint8_t>& ref, double deadline, double pause_ms = 0.25) {
    while (now_ms() < deadline) {
        const double at = now_ms();
        if (g.grab() && std::memcmp(g.data(), ref.data(), ref.size()) != 0) return at;
        sleep_ms(pause_ms);
    }
    return -1;
}

// Waits until the rectangle stays the same for `still` ms; leaves that image in `ref`.
bool until_still(Grabber& g, std::vector<uint8_t>& ref, double still, double deadline) {
    g.grab();
    ref.assign(g.data(), g.data() + g.size());
    double since = now_ms();
    while (now_ms() < deadline) {
        sleep_ms(1);
        g.grab();
        if (std::memcmp(g.data(), ref.data(), ref.size()) != 0) {
            ref.assign(g.data(), g.data() + g.size());
            since = now_ms();
        } else if (now_ms() - since >= still) {
            return true;
        }
    }
    return false;
}

// Within `tol` on each channel: a band drawn over a textured background (or blended with it)
// is not one exact colour.
bool similar(uint32_t a, uint32_t b, int tol) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
        if (d > tol || d < -tol) return false;
    }
    return true;
}

// The longest horizontal run of one colour (within `tol` of the run's first pixel) in the image,
// only among pixels that differ from `ref` if given; and that first pixel's colour.
std::pair<int, uint32_t> longest_run(const Grabber& g, const std::vector<uint8_t>* ref, int tol) {
    int best = 0;
    uint32_t colour = 0;
    for (int y = 0; y < g.rect().h; ++y) {
        int run = 0;
        uint32_t first = 0;
        for (int x = 0; x < g.rect().w; ++x) {
            const uint32_t p = g.pixel(x, y);
            bool changed = true;
            if (ref) {
                uint32_t was;
                std::memcpy(&was, ref->data() + static_cast<size_t>(y) * g.stride() + x * 4, 4);
                changed = (was & 0xffffffu) != p;
            }
            if (!changed) run = 0;
            else if (run > 0 && similar(p, first, tol)) ++run;
            else run = 1, first = p;
            if (run > best) {
                best = run;
                colour = first;
            }
        }
    }
    return {best, colour};
}

bool has_run(const Grabber& g, uint32_t colour, int min_run, int tol) {
    for (int y = 0; y < g.rect().h; ++y) {
        int run = 0;
        for (int x = 0; x < g.rect().w; ++x) {
            run = similar(g.pixel(x, y), colour, tol) ? run + 1 : 0;
            if (run >= min_run) return true;
        }
    }
    return false;
}

int blink(Grabber& g, const Args& a) {
    std::vector<uint8_t> ref;
    g.grab();
    ref.assign(g.data(), g.data() + g.size());
    const double t0 = now_ms(), end = t0 + a.ms;
    std::printf("changes_ms=");
    int n = 0;
    while (now_ms() < end) {
        sleep_ms(1);
        g.grab();
        if (std::memcmp(g.data(), ref.data(), ref.size()) != 0) {
            std::printf("%s%.1f", n++ ? "," : "", now_ms() - t0);
            ref.assign(g.data(), g.data() + g.size());
        }
    }
    std::printf("\n");
    return 0;
}

int bbox(Display* dpy, Grabber& g, const Args& a) {
    std::vector<uint8_t> ref;
    until_still(g, ref, a.still, now_ms() + 3000);
    if (!send_key(dpy, a.key)) {
        std::fprintf(stderr, "unknown key %s\n", a.key.c_str());
        return 2;
    }
    int x0 = g.rect().w, y0 = g.rect().h, x1 = -1, y1 = -1;
    const double end = now_ms() + a.ms;
    while (now_ms() < end) {
        sleep_ms(1);
        g.grab();
        for (int y = 0; y < g.rect().h; ++y) {
            const uint8_t* row = g.data() + static_cast<size_t>(y) * g.stride();
            const uint8_t* was = ref.data() + static_cast<size_t>(y) * g.stride();
            if (std::memcmp(row, was, g.rect().w * 4) == 0) continue;
            for (int x = 0; x < g.rect().w; ++x)
                if (std::memcmp(row + x * 4, was + x * 4, 3) != 0) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
        }
    }
    if (x1 < 0) {
        std::printf("timeout=1\n");
        return 0;
    }
    std::printf("x=%d y=%d w=%d h=%d\n", g.rect().x + x0, g.rect().y + y0, x1 - x0 + 1, y1 - y0 + 1);
    return 0;
}

int keys(Display* dpy, Grabber& g, const Args& a) {
    if (a.keys.empty()) return 2;
    std::vector<uint8_t> ref;
    for (int i = 0; i < a.count; ++i) {
        const std::string& key = a.keys[i % a.keys.size()];
        double waited_edge = -1;
        if (a.sync_blink) {
            // A blink edge first (bounded), then still: the next edge is most of a phase away.
            g.grab();
            ref.assign(g.data(), g.data() + g.size());
            const double t = now_ms();
            const double edge = until_changed(g, ref, t + 2500, 0.5);
            waited_edge = edge < 0 ? -1 : edge - t;
        }
        if (!until_still(g, ref, a.still, now_ms() + 3000)) {
            std::printf("key=%s still=0\n", key.c_str());
            continue;
        }
        const double t0 = now_ms();
        if (!send_key(dpy, key)) {
            std::fprintf(stderr, "unknown key %s\n", key.c_str());
            return 2;
        }
        const double seen = until_changed(g, ref, t0 + a.timeout);
        if (seen < 0) std::printf("key=%s timeout=1\n", key.c_str());
        else std::printf("key=%s ms=%.2f edge_wait_ms=%.0f\n", key.c_str(), seen - t0, waited_edge);
        std::fflush(stdout);
        // The rest of the echo (the cursor's move) settles before the next key.
        until_still(g, ref, a.still, now_ms() + 2000);
        sleep_ms(a.gap);
    }
    return 0;
}

int learn(Display* dpy, Grabber& g, const Args& a) {
    std::vector<uint8_t> ref;
    until_still(g, ref, a.still, now_ms() + 3000);
    std::vector<uint8_t> before = ref;
    send_key(dpy, "Return");
    const double deadline = now_ms() + a.timeout;
    if (until_changed(g, ref, deadline) < 0) {
        std::printf("timeout=1\n");
        return 0;
    }
    until_still(g, ref, 300, deadline);
    g.grab();
    const auto [run, colour] = longest_run(g, &before, a.tolerance);
    std::printf("color=%06x run=%d\n", colour, run);
    return 0;
}

int run(Display* dpy, Grabber& g, const Args& a) {
    g.grab();
    if (has_run(g, a.color, a.min_run, a.tolerance)) {
        std::printf("error=already-shown\n");
        return 0;
    }
    const double t0 = now_ms();
    send_key(dpy, "Return");
    const double deadline = t0 + a.timeout;
    int grabs = 0;
    while (now_ms() < deadline) {
        const double at = now_ms();
        g.grab();
        ++grabs;
        if (has_run(g, a.color, a.min_run, a.tolerance)) {
            std::printf("ms=%.1f grabs=%d\n", at - t0, grabs);
            return 0;
        }
        sleep_ms(a.interval - (now_ms() - at));
    }
    std::printf("timeout=1 grabs=%d\n", grabs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Args a;
    if (!parse(argc, argv, a)) {
        std::fprintf(stderr, "usage: %s blink|bbox|keys|learn|run --rect X,Y,W,H [options] (see the source)\n",
                     argv[0]);
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    int ev = 0, err = 0, major = 0, minor = 0;
    if (!XShmQueryExtension(dpy) || !XTestQueryExtension(dpy, &ev, &err, &major, &minor)) {
        std::fprintf(stderr, "the display lacks MIT-SHM or XTEST\n");
        return 1;
    }
    int rc = 2;
    {
        Grabber g(dpy, a.rect);
        if (!g.ok() || !g.grab()) {
            std::fprintf(stderr, "cannot grab %d,%d %dx%d\n", a.rect.x, a.rect.y, a.rect.w, a.rect.h);
            XCloseDisplay(dpy);
            return 1;
        }
        if (a.mode == "blink") rc = blink(g, a);
        else if (a.mode == "bbox") rc = bbox(dpy, g, a);
        else if (a.mode == "keys") rc = keys(dpy, g, a);
        else if (a.mode == "learn") rc = learn(dpy, g, a);
        else if (a.mode == "run") rc = run(dpy, g, a);
        else std::fprintf(stderr, "unknown mode %s\n", a.mode.c_str());
    }
    XCloseDisplay(dpy);
    return rc;
}
