// Watches a program start from the outside, as a person at the screen would:
//   bench_startup_probe [--settle SECONDS] PROGRAM [ARGS...]
// starts PROGRAM and prints
//   first_frame_ms=<ms from the start to its first painted window>
//   rss_kib=<resident memory> anon_kib=<anonymous> file_kib=<file-backed> processes=<n>
// The memory is read once the window has settled (default 5 s), summed over
// the program and every process it started, then the program is ended.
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

// Waits for the first painted top-level window of pid; its time, or -1.
double WaitForFirstFrame(Display* dpy, int damageEvent, pid_t pid, Clock::time_point t0) {
    std::set<Window> watched;
    auto watch = [&](Window w) {
        if (watched.count(w) || WindowPid(dpy, w) != pid) return false;
        watched.insert(w);
        XDamageCreate(dpy, w, XDamageReportNonEmpty);
        // It may have drawn before the damage object was there.
        return Painted(dpy, w);
    };
    while (Clock::now() - t0 < kGiveUp) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            Window candidate = None;
            if (ev.type == MapNotify) candidate = ev.xmap.window;
            if (candidate != None && watch(candidate))
                return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            if (ev.type == damageEvent + XDamageNotify) {
                auto* d = reinterpret_cast<XDamageNotifyEvent*>(&ev);
                XDamageSubtract(dpy, d->damage, None, None);
                if (Painted(dpy, d->drawable))
                    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            }
        }
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) return -1;
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        poll(&p, 1, 50);
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    int settle = 5;
    int first = 1;
    if (argc > 2 && !std::strcmp(argv[1], "--settle")) {
        settle = std::atoi(argv[2]);
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s [--settle SECONDS] PROGRAM [ARGS...]\n", argv[0]);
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
    double ms = WaitForFirstFrame(dpy, damageEvent, pid, t0);
    int rc = 0;
    if (ms < 0) {
        std::fprintf(stderr, "%s showed no painted window\n", argv[first]);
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
        std::printf("first_frame_ms=%.1f rss_kib=%ld anon_kib=%ld file_kib=%ld processes=%zu\n", ms, rss, anon, file,
                    tree.size());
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
