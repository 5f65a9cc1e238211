// Watches a program start from the outside, as a person at the screen would:
//   bench_startup_probe [--settle SECONDS] [--save-rest FILE | --until-rest FILE] PROGRAM [ARGS...]
// starts PROGRAM and prints
//   first_frame_ms=<ms from the start to its first painted window>
//   [rest_ms=<ms from the start until its window shows what FILE holds>]
//   rss_kib=<resident memory> anon_kib=<anonymous> file_kib=<file-backed> processes=<n>
// The memory is read once the window has settled (default 5 s after the
// first frame, or after the rest picture with --until-rest), summed over the
// program and every process it started, then the program is ended.
// --save-rest keeps what the program's largest window shows once settled;
// --until-rest waits, after the first frame, until a window of the program
// of that size shows the same picture (all but a few stray pixels), so that
// a start is timed to the screen the user came for, not to its first frame.
// "Painted" means a top-level window of the program is mapped and no longer
// one flat colour; run it on an X server whose root is plain (Xvfb -br), so
// that a window not yet drawn shows a flat colour. Needs nothing from the
// program itself.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <cstdint>
#include <dirent.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kGiveUp = std::chrono::seconds(30);

bool g_xError = false;
int IgnoreXError(Display*, XErrorEvent*) {
    g_xError = true;  // a window that went away between two requests
    return 0;
}

long WindowPid(Display* dpy, Window w) {
    static Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(dpy, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && count == 1 && format == 32)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

// True when the part of the window on the screen shows more than one colour.
bool Painted(Display* dpy, Window w) {
    XWindowAttributes attrs;
    g_xError = false;
    if (!XGetWindowAttributes(dpy, w, &attrs) || attrs.map_state != IsViewable) return false;
    int rootX, rootY;
    Window child;
    XTranslateCoordinates(dpy, w, attrs.root, 0, 0, &rootX, &rootY, &child);
    int left = std::max(0, -rootX), top = std::max(0, -rootY);
    int right = std::min(attrs.width, DisplayWidth(dpy, DefaultScreen(dpy)) - rootX);
    int bottom = std::min(attrs.height, DisplayHeight(dpy, DefaultScreen(dpy)) - rootY);
    if (right <= left || bottom <= top) return false;
    XImage* image = XGetImage(dpy, w, left, top, right - left, bottom - top, AllPlanes, ZPixmap);
    XSync(dpy, False);
    if (!image || g_xError) return false;
    unsigned long first = XGetPixel(image, 0, 0);
    bool mixed = false;
    for (int y = 0; y < image->height && !mixed; y += 2)
        for (int x = 0; x < image->width && !mixed; x += 2) mixed = XGetPixel(image, x, y) != first;
    XDestroyImage(image);
    return mixed;
}

// A window's picture: its size and its pixels, one 32-bit value each.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// What the window shows, when it is viewable and wholly on the screen.
bool Capture(Display* dpy, Window w, Picture& out) {
    XWindowAttributes attrs;
    g_xError = false;
    if (!XGetWindowAttributes(dpy, w, &attrs) || attrs.map_state != IsViewable) return false;
    XImage* image = XGetImage(dpy, w, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
    XSync(dpy, False);
    if (!image || g_xError) {
        if (image) XDestroyImage(image);
        return false;
    }
    out.width = attrs.width;
    out.height = attrs.height;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.pixels[static_cast<size_t>(y) * out.width + x] = static_cast<uint32_t>(XGetPixel(image, x, y) & 0xffffff);
    XDestroyImage(image);
    return true;
}

bool SavePicture(const std::string& file, const Picture& picture) {
    std::ofstream out(file, std::ios::binary);
    out << picture.width << ' ' << picture.height << '\n';
    out.write(reinterpret_cast<const char*>(picture.pixels.data()),
              static_cast<std::streamsize>(picture.pixels.size() * sizeof(uint32_t)));
    return static_cast<bool>(out);
}

bool LoadPicture(const std::string& file, Picture& picture) {
    std::ifstream in(file, std::ios::binary);
    if (!(in >> picture.width >> picture.height) || in.get() != '\n') return false;
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
    in.read(reinterpret_cast<char*>(picture.pixels.data()),
            static_cast<std::streamsize>(picture.pixels.size() * sizeof(uint32_t)));
    return static_cast<bool>(in);
}

// The same picture, but for a few stray pixels (a caret, a spinner's frame):
// at most one in a thousand differs.
bool SamePicture(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height) return false;
    size_t differing = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) differing += a.pixels[i] != b.pixels[i];
    return differing * 1000 <= a.pixels.size();
}

// The viewable top-level window of pid with the largest area, or None.
Window LargestWindow(Display* dpy, pid_t pid) {
    Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
    unsigned count = 0;
    Window best = None;
    long bestArea = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &count)) return None;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attrs;
        g_xError = false;
        if (WindowPid(dpy, children[i]) != pid || !XGetWindowAttributes(dpy, children[i], &attrs) ||
            attrs.map_state != IsViewable)
            continue;
        long area = static_cast<long>(attrs.width) * attrs.height;
        if (area > bestArea) {
            bestArea = area;
            best = children[i];
        }
    }
    if (children) XFree(children);
    return best;
}

std::map<std::string, long> StatusKib(pid_t pid) {
    std::map<std::string, long> out;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        if (fields >> key >> value) out[key] = value;
    }
    return out;
}

// pid and every process below it (each thread lists the children it started).
std::vector<pid_t> ProcessTree(pid_t root) {
    std::vector<pid_t> tree{root};
    for (size_t i = 0; i < tree.size(); ++i) {
        std::string tasks = "/proc/" + std::to_string(tree[i]) + "/task";
        DIR* dir = opendir(tasks.c_str());
        if (!dir) continue;
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(tasks + "/" + e->d_name + "/children");
            for (pid_t child; in >> child;) tree.push_back(child);
        }
        closedir(dir);
    }
    return tree;
}

double Since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// The times of a start: its first painted top-level window, and (when a
// rest picture is given) the first moment one of its windows shows it; -1
// for what did not come.
struct StartTimes {
    double firstFrame = -1;
    double rest = -1;
};

// Waits for the first painted top-level window of pid and, with a rest
// picture, for a window of pid that shows it.
StartTimes WaitForStart(Display* dpy, int damageEvent, pid_t pid, Clock::time_point t0, const Picture* rest) {
    StartTimes times;
    std::set<Window> watched;
    auto shows = [&](Window w) {
        if (times.firstFrame < 0 && Painted(dpy, w)) times.firstFrame = Since(t0);
        if (times.firstFrame >= 0 && rest && times.rest < 0) {
            Picture now;
            if (Capture(dpy, w, now) && SamePicture(now, *rest)) times.rest = Since(t0);
        }
        return times.firstFrame >= 0 && (!rest || times.rest >= 0);
    };
    auto watch = [&](Window w) {
        if (watched.count(w) || WindowPid(dpy, w) != pid) return false;
        watched.insert(w);
        XDamageCreate(dpy, w, XDamageReportNonEmpty);
        // It may have drawn before the damage object was there.
        return shows(w);
    };
    while (Clock::now() - t0 < kGiveUp) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == MapNotify && watch(ev.xmap.window)) return times;
            if (ev.type == damageEvent + XDamageNotify) {
                auto* d = reinterpret_cast<XDamageNotifyEvent*>(&ev);
                XDamageSubtract(dpy, d->damage, None, None);
                if (watched.count(d->drawable) && shows(d->drawable)) return times;
            }
        }
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) return times;
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        poll(&p, 1, 50);
    }
    return times;
}

} // namespace

int main(int argc, char** argv) {
    int settle = 5;
    std::string saveRest, untilRest;
    int first = 1;
    for (; first + 1 < argc && argv[first][0] == '-' && argv[first][1] == '-'; first += 2) {
        if (!std::strcmp(argv[first], "--settle")) settle = std::atoi(argv[first + 1]);
        else if (!std::strcmp(argv[first], "--save-rest")) saveRest = argv[first + 1];
        else if (!std::strcmp(argv[first], "--until-rest")) untilRest = argv[first + 1];
        else break;
    }
    if (first >= argc || argv[first][0] == '-') {
        std::fprintf(stderr, "usage: %s [--settle SECONDS] [--save-rest FILE | --until-rest FILE] PROGRAM [ARGS...]\n",
                     argv[0]);
        return 2;
    }
    Picture rest;
    if (!untilRest.empty() && !LoadPicture(untilRest, rest)) {
        std::fprintf(stderr, "cannot read the rest picture %s\n", untilRest.c_str());
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    int damageEvent, damageError;
    if (!dpy || !XDamageQueryExtension(dpy, &damageEvent, &damageError)) {
        std::fprintf(stderr, "no X display with the damage extension\n");
        return 2;
    }
    XSetErrorHandler(IgnoreXError);
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, False);

    auto t0 = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        close(ConnectionNumber(dpy));
        execvp(argv[first], argv + first);
        _exit(127);
    }
    StartTimes times = WaitForStart(dpy, damageEvent, pid, t0, untilRest.empty() ? nullptr : &rest);
    int rc = 0;
    if (times.firstFrame < 0) {
        std::fprintf(stderr, "%s showed no painted window\n", argv[first]);
        rc = 1;
    } else if (!untilRest.empty() && times.rest < 0) {
        std::fprintf(stderr, "%s never showed its rest picture\n", argv[first]);
        rc = 1;
    } else {
        std::this_thread::sleep_for(std::chrono::seconds(settle));
        long rss = 0, anon = 0, file = 0;
        std::vector<pid_t> tree = ProcessTree(pid);
        for (pid_t p : tree) {
            auto kib = StatusKib(p);
            rss += kib["VmRSS:"];
            anon += kib["RssAnon:"];
            file += kib["RssFile:"] + kib["RssShmem:"];
        }
        std::printf("first_frame_ms=%.1f", times.firstFrame);
        if (times.rest >= 0) std::printf(" rest_ms=%.1f", times.rest);
        std::printf(" rss_kib=%ld anon_kib=%ld file_kib=%ld processes=%zu\n", rss, anon, file, tree.size());
        if (!saveRest.empty()) {
            Picture shown;
            Window w = LargestWindow(dpy, pid);
            if (w == None || !Capture(dpy, w, shown) || !SavePicture(saveRest, shown)) {
                std::fprintf(stderr, "could not keep the rest picture of %s\n", argv[first]);
                rc = 1;
            }
        }
    }
    kill(pid, SIGTERM);
    int status;
    for (int i = 0; i < 50 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    XCloseDisplay(dpy);
    return rc;
}
