#include "support/XWindows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <X11/Xlib.h>
#include <cairo.h>
#include <glib.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace testsupport {

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename R>
using Reply = std::unique_ptr<R, FreeReply>;

// A request's reply, or null when the server answered with an error (a
// window gone between two looks). The error is dropped, so that it does not
// wait among the events.
template <typename R, typename Cookie>
Reply<R> Get(R* (*read)(xcb_connection_t*, Cookie, xcb_generic_error_t**), xcb_connection_t* c, Cookie cookie) {
    xcb_generic_error_t* error = nullptr;
    Reply<R> reply(read(c, cookie, &error));
    std::free(error);
    return reply;
}

// One connection to an X server, kept for the test program's life.
struct Server {
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_atom_t pidAtom = XCB_NONE;
    xcb_atom_t nameAtom = XCB_NONE;
    // The keyboard's keysyms, perKey a keycode, from minKey on.
    xcb_keycode_t minKey = 0;
    int perKey = 0;
    std::vector<xcb_keysym_t> keymap;
    // The keys given characters of their own, the longest ago first.
    std::deque<xcb_keycode_t> lent;
    // A shared memory segment of the screen's size: the server writes a
    // window's pixels there, with no copy through the socket and no new
    // memory a look.
    xcb_shm_seg_t segment = 0;
    uint8_t* pixels = nullptr;
    // The picture of the last look that only asked whether it was drawn.
    Picture scratch;
};

// The segment, attached here and at the server, then marked for removal:
// it goes with the last of the two to let go of it.
bool AttachSegment(Server& s) {
    if (!Get(xcb_shm_query_version_reply, s.c, xcb_shm_query_version(s.c))) return false;
    const size_t size = size_t(s.screen->width_in_pixels) * s.screen->height_in_pixels * 4;
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* at = shmat(id, nullptr, 0);
    xcb_generic_error_t* error = nullptr;
    if (at != reinterpret_cast<void*>(-1)) {
        s.pixels = static_cast<uint8_t*>(at);
        s.segment = xcb_generate_id(s.c);
        error = xcb_request_check(s.c, xcb_shm_attach_checked(s.c, s.segment, static_cast<uint32_t>(id), 0));
    }
    shmctl(id, IPC_RMID, nullptr);
    std::free(error);
    return s.pixels && !error;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    auto reply = Get(xcb_intern_atom_reply, c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name));
    return reply ? reply->atom : XCB_NONE;
}

bool Connect(Server& s, const std::string& display) {
    int number = 0;
    s.c = xcb_connect(display.empty() ? nullptr : display.c_str(), &number);
    if (xcb_connection_has_error(s.c)) return false;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(s.c));
    for (int i = 0; i < number && screens.rem; ++i) xcb_screen_next(&screens);
    s.screen = screens.data;
    s.pidAtom = Atom(s.c, "_NET_WM_PID");
    s.nameAtom = Atom(s.c, "_NET_WM_NAME");
    const xcb_setup_t* setup = xcb_get_setup(s.c);
    s.minKey = setup->min_keycode;
    const auto count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    auto map = Get(xcb_get_keyboard_mapping_reply, s.c, xcb_get_keyboard_mapping(s.c, s.minKey, count));
    if (!map) return false;
    s.perKey = map->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    s.keymap.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map.get()));
    // The pictures are read as four little-endian bytes a pixel.
    return s.screen && setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST && AttachSegment(s);
}

std::mutex serversLock;

// The display's connection, made at the first use and again after the
// server went away; null when it cannot be reached. Under serversLock.
Server* ServerFor(const std::string& display) {
    // Closed at the program's end, before the leak check looks.
    static struct Servers : std::map<std::string, Server> {
        ~Servers() {
            for (auto& [name, server] : *this) Close(server);
        }
        static void Close(Server& server) {
            if (server.c) xcb_disconnect(server.c);
            if (server.pixels) shmdt(server.pixels);
            server = Server();
        }
    } servers;
    Server& s = servers[display];
    if (!s.c || xcb_connection_has_error(s.c)) {
        Servers::Close(s);
        if (!Connect(s, display)) return nullptr;
    }
    return &s;
}

// Runs look(server) on the display's connection, one caller at a time;
// fallback when the server cannot be reached.
template <typename T, typename F>
T With(const std::string& display, T fallback, F&& look) {
    std::lock_guard<std::mutex> hold(serversLock);
    Server* s = ServerFor(display);
    if (!s) return fallback;
    // Nothing here asks for events; what comes (the keymap's changes) is
    // dropped.
    while (xcb_generic_event_t* event = xcb_poll_for_event(s->c)) std::free(event);
    return look(*s);
}

xcb_window_t Id(const std::string& window) { return static_cast<xcb_window_t>(std::strtoul(window.c_str(), nullptr, 10)); }

std::string Property(Server& s, xcb_window_t window, xcb_atom_t atom) {
    auto reply =
        Get(xcb_get_property_reply, s.c, xcb_get_property(s.c, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096));
    if (!reply || reply->format != 8) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<size_t>(xcb_get_property_value_length(reply.get())));
}

// Where the window's point (x, y) lies on the screen.
std::optional<std::pair<int, int>> OnScreen(Server& s, xcb_window_t window, int x, int y) {
    auto at = Get(xcb_translate_coordinates_reply, s.c,
                  xcb_translate_coordinates(s.c, window, s.screen->root, static_cast<int16_t>(x),
                                            static_cast<int16_t>(y)));
    if (!at) return std::nullopt;
    return std::make_pair(int(at->dst_x), int(at->dst_y));
}

// The viewable windows below parent, each level's before the levels below
// it, each level bottom-most first; keep(window) picks them.
template <typename Keep>
void Viewable(Server& s, xcb_window_t parent, bool deep, const Keep& keep, std::vector<xcb_window_t>& out) {
    auto tree = Get(xcb_query_tree_reply, s.c, xcb_query_tree(s.c, parent));
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> asked(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) asked[size_t(i)] = xcb_get_window_attributes(s.c, children[i]);
    for (int i = 0; i < n; ++i) {
        auto attributes = Get(xcb_get_window_attributes_reply, s.c, asked[size_t(i)]);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && keep(children[i]))
            out.push_back(children[i]);
    }
    if (deep)
        for (int i = 0; i < n; ++i) Viewable(s, children[i], deep, keep, out);
}

// Reads the window's picture into `into` (its memory reused) and gives
// where on the screen it lies; nothing when the window is gone or not shown.
std::optional<std::pair<int, int>> Capture(Server& s, xcb_window_t window, Picture& into) {
    auto geometry = Get(xcb_get_geometry_reply, s.c, xcb_get_geometry(s.c, window));
    const auto origin = OnScreen(s, window, 0, 0);
    if (!geometry || !origin) return std::nullopt;
    into.width = geometry->width;
    into.height = geometry->height;
    into.bgra.resize(size_t(into.width) * size_t(into.height) * 4);
    // The server gives only what lies on the screen; the rest is black.
    const auto [left, top] = *origin;
    const int x0 = std::max(0, -left), y0 = std::max(0, -top);
    const int x1 = std::min(into.width, s.screen->width_in_pixels - left);
    const int y1 = std::min(into.height, s.screen->height_in_pixels - top);
    if (x0 > 0 || y0 > 0 || x1 < into.width || y1 < into.height) std::fill(into.bgra.begin(), into.bgra.end(), 0);
    if (x1 <= x0 || y1 <= y0) return origin;
    auto image = Get(xcb_shm_get_image_reply, s.c,
                     xcb_shm_get_image(s.c, window, static_cast<int16_t>(x0), static_cast<int16_t>(y0),
                                       static_cast<uint16_t>(x1 - x0), static_cast<uint16_t>(y1 - y0), ~0u,
                                       XCB_IMAGE_FORMAT_Z_PIXMAP, s.segment, 0));
    const size_t row = size_t(x1 - x0) * 4;
    if (!image || image->size != row * size_t(y1 - y0)) return std::nullopt;
    for (int y = y0; y < y1; ++y) {
        uint8_t* to = &into.bgra[(size_t(y) * size_t(into.width) + size_t(x0)) * 4];
        std::memcpy(to, s.pixels + size_t(y - y0) * row, row);
        // A window without alpha leaves that byte to chance.
        if (image->depth != 32)
            for (size_t i = 3; i < row; i += 4) to[i] = 255;
    }
    return origin;
}

// Whether it shows anything drawn: a window the program has not painted
// yet is black (and transparent) all over.
bool Painted(const Picture& picture) {
    for (size_t i = 0; i < picture.bgra.size(); i += 4)
        if (picture.bgra[i] || picture.bgra[i + 1] || picture.bgra[i + 2]) return true;
    return false;
}

// What the server does for a request it may take a moment to show: true
// once `done` holds, false after a second.
template <typename F>
bool SoonTrue(F done) {
    for (int look = 0; look < 100; ++look) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Until the server has handled every request sent before.
void Sync(Server& s) { Get(xcb_get_input_focus_reply, s.c, xcb_get_input_focus(s.c)); }

void Fake(Server& s, uint8_t type, uint8_t detail, int x = 0, int y = 0) {
    xcb_test_fake_input(s.c, type, detail, XCB_CURRENT_TIME, s.screen->root, static_cast<int16_t>(x),
                        static_cast<int16_t>(y), 0);
}

struct KeyOn {
    xcb_keycode_t code;
    bool shifted;
    bool remapped = false;  // given this keysym just now
};

// Whether no test presses the key: it has no keysym, or only a multimedia
// key's (XF86, as most of an X server's keycodes do).
bool Spare(std::vector<xcb_keysym_t>::const_iterator syms, int count) {
    return std::all_of(syms, syms + count, [](xcb_keysym_t x) { return x == 0 || (x >> 8) == 0x1008ff; });
}

// The key that gives the keysym, unshifted where one does. A character no
// key carries goes onto a spare key, unshifted and shifted alike; once
// every spare key carries one, onto the key given one the longest ago, by
// when the program has long read its press.
KeyOn KeyFor(Server& s, xcb_keysym_t sym) {
    const size_t keys = s.keymap.size() / size_t(s.perKey);
    const auto symsOf = [&](size_t k) { return s.keymap.begin() + static_cast<ptrdiff_t>(k * size_t(s.perKey)); };
    for (int level : {0, 1})
        for (size_t k = 0; k < keys; ++k)
            if (symsOf(k)[level] == sym) return {static_cast<xcb_keycode_t>(s.minKey + k), level == 1};
    size_t k = keys;
    while (k-- > 0) {
        const auto code = static_cast<xcb_keycode_t>(s.minKey + k);
        if (std::find(s.lent.begin(), s.lent.end(), code) == s.lent.end() && Spare(symsOf(k), s.perKey)) break;
    }
    if (k >= keys) {
        if (s.lent.empty()) throw std::runtime_error("the keyboard has no spare key");
        k = size_t(s.lent.front() - s.minKey);
        s.lent.pop_front();
    }
    const auto code = static_cast<xcb_keycode_t>(s.minKey + k);
    s.lent.push_back(code);
    std::fill(symsOf(k), symsOf(k) + s.perKey, 0);
    symsOf(k)[0] = symsOf(k)[1] = sym;
    xcb_change_keyboard_mapping(s.c, 1, code, static_cast<uint8_t>(s.perKey), &*symsOf(k));
    return {code, false, true};
}

xcb_keysym_t KeysymNamed(const std::string& name) {
    static const std::map<std::string, std::string> modifiers = {
        {"ctrl", "Control_L"}, {"control", "Control_L"}, {"shift", "Shift_L"},
        {"alt", "Alt_L"},      {"super", "Super_L"},     {"meta", "Meta_L"}};
    const auto modifier = modifiers.find(name);
    const KeySym sym = XStringToKeysym(modifier == modifiers.end() ? name.c_str() : modifier->second.c_str());
    if (sym == NoSymbol) throw std::invalid_argument("no key is named " + name);
    return static_cast<xcb_keysym_t>(sym);
}

xcb_keysym_t KeysymOf(gunichar c) {
    if (c == '\n') return 0xff0d;  // Return
    if (c == '\t') return 0xff09;  // Tab
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return c;
    return 0x01000000 | c;
}

// Presses the keys of syms together (Shift too where the last one needs
// it), in order, and lets them go in the reverse order, as fingers do.
void Chord(Server& s, const std::vector<xcb_keysym_t>& syms, std::chrono::milliseconds pause) {
    std::vector<xcb_keycode_t> down;
    bool remapped = false;
    for (size_t i = 0; i < syms.size(); ++i) {
        const KeyOn key = KeyFor(s, syms[i]);
        if (key.shifted && i + 1 == syms.size()) down.push_back(KeyFor(s, 0xffe1).code);  // Shift_L
        down.push_back(key.code);
        remapped = remapped || key.remapped;
    }
    // The program hears of a new keymap before the press; a loaded one is
    // given the time to read it.
    if (remapped) {
        Sync(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (xcb_keycode_t code : down) Fake(s, XCB_KEY_PRESS, code);
    xcb_flush(s.c);
    std::this_thread::sleep_for(pause);
    for (auto code = down.rbegin(); code != down.rend(); ++code) Fake(s, XCB_KEY_RELEASE, *code);
    Sync(s);
    std::this_thread::sleep_for(pause);
}

} // namespace

std::optional<uint32_t> Picture::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
    const uint8_t* p = &bgra[(size_t(y) * size_t(width) + size_t(x)) * 4];
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

std::vector<std::string> WindowsTitled(pid_t pid, const std::string& pattern, const std::string& display) {
    const std::regex title(pattern);
    return With(display, std::vector<std::string>(), [&](Server& s) {
        std::vector<xcb_window_t> windows;
        Viewable(s, s.screen->root, true, [&](xcb_window_t window) {
            auto owner = Get(xcb_get_property_reply, s.c,
                             xcb_get_property(s.c, 0, window, s.pidAtom, XCB_ATOM_CARDINAL, 0, 1));
            return owner && owner->format == 32 && xcb_get_property_value_length(owner.get()) == 4 &&
                   *static_cast<const uint32_t*>(xcb_get_property_value(owner.get())) == uint32_t(pid);
        }, windows);
        std::vector<std::string> found;
        for (xcb_window_t window : windows)
            if (std::regex_search(Property(s, window, s.nameAtom), title)) found.push_back(std::to_string(window));
        return found;
    });
}

std::string WindowClass(const std::string& window, const std::string& display) {
    return With(display, std::string(), [&](Server& s) {
        const std::string hint = Property(s, Id(window), XCB_ATOM_WM_CLASS);
        const size_t end = hint.find('\0');
        if (end == std::string::npos) return std::string();
        return hint.substr(0, end) + "/" + hint.substr(end + 1, hint.find('\0', end + 1) - end - 1);
    });
}

std::optional<std::pair<int, int>> WindowSize(const std::string& window, const std::string& display) {
    return With(display, std::optional<std::pair<int, int>>(), [&](Server& s) -> std::optional<std::pair<int, int>> {
        auto geometry = Get(xcb_get_geometry_reply, s.c, xcb_get_geometry(s.c, Id(window)));
        if (!geometry) return std::nullopt;
        return std::make_pair(int(geometry->width), int(geometry->height));
    });
}

bool WindowPicture(const std::string& window, Picture& into, const std::string& display) {
    return With(display, false, [&](Server& s) { return Capture(s, Id(window), into).has_value(); });
}

bool WindowDrawn(const std::string& window, const std::string& display) {
    return With(display, false, [&](Server& s) { return Capture(s, Id(window), s.scratch) && Painted(s.scratch); });
}

bool WaitSettled(const std::string& window, const std::string& display, std::chrono::milliseconds timeout) {
    // Half a second unchanged: long enough for what a step's worker brings
    // back on a loaded machine to have come, where two looks in a row can
    // fall in one pause of the program's.
    constexpr auto kQuiet = std::chrono::milliseconds(500);
    const auto start = std::chrono::steady_clock::now(), end = start + timeout;
    // Kept from call to call: a picture of the screen's size is megabytes.
    thread_local Picture before, now;
    bool seen = false;
    auto since = start;
    for (;;) {
        const bool shown = WindowPicture(window, now, display);
        const auto at = std::chrono::steady_clock::now();
        if (!shown || !seen || now != before || !Painted(now)) {
            std::swap(before, now);
            seen = shown;
            since = at;
        } else if (at - since >= kQuiet) {
            return true;
        }
        if (at > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool SaveScreen(const std::string& path, const std::string& display) {
    return With(display, false, [&](Server& s) {
        cairo_surface_t* screen =
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, s.screen->width_in_pixels, s.screen->height_in_pixels);
        cairo_t* cr = cairo_create(screen);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        std::vector<xcb_window_t> windows;
        Viewable(s, s.screen->root, false, [](xcb_window_t) { return true; }, windows);
        for (xcb_window_t window : windows) {
            Picture& picture = s.scratch;
            const auto origin = Capture(s, window, picture);
            if (!origin || picture.width == 0 || picture.height == 0) continue;
            // The server's pixels are cairo's: premultiplied, in the
            // machine's byte order.
            cairo_surface_t* layer = cairo_image_surface_create_for_data(
                picture.bgra.data(), CAIRO_FORMAT_ARGB32, picture.width, picture.height, picture.width * 4);
            cairo_set_source_surface(cr, layer, origin->first, origin->second);
            cairo_paint(cr);
            cairo_surface_destroy(layer);
        }
        cairo_destroy(cr);
        const bool saved = cairo_surface_write_to_png(screen, path.c_str()) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(screen);
        return saved;
    });
}

bool FocusWindow(const std::string& window, const std::string& display) {
    return With(display, false, [&](Server& s) {
        xcb_generic_error_t* error =
            xcb_request_check(s.c, xcb_set_input_focus_checked(s.c, XCB_INPUT_FOCUS_PARENT, Id(window),
                                                               XCB_CURRENT_TIME));
        if (error) {
            std::free(error);
            return false;
        }
        return SoonTrue([&] {
            auto focus = Get(xcb_get_input_focus_reply, s.c, xcb_get_input_focus(s.c));
            return focus && focus->focus == Id(window);
        });
    });
}

bool MovePointer(const std::string& window, int x, int y, const std::string& display) {
    return With(display, false, [&](Server& s) {
        const auto to = window.empty() ? std::make_optional(std::make_pair(x, y)) : OnScreen(s, Id(window), x, y);
        if (!to) return false;
        Fake(s, XCB_MOTION_NOTIFY, 0, to->first, to->second);
        // Until the server has moved it (and told the window beneath).
        return SoonTrue([&] {
            auto at = Get(xcb_query_pointer_reply, s.c, xcb_query_pointer(s.c, s.screen->root));
            return at && at->root_x == to->first && at->root_y == to->second;
        });
    });
}

void PressButton(bool down, const std::string& display) {
    With(display, 0, [&](Server& s) {
        Fake(s, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1);
        Sync(s);
        return 0;
    });
}

void ClickButton(const std::string& display) {
    PressButton(true, display);
    PressButton(false, display);
}

void PressKey(const std::string& keyName, const std::string& display) {
    std::vector<xcb_keysym_t> syms;
    std::stringstream names(keyName);
    for (std::string name; std::getline(names, name, '+');) syms.push_back(KeysymNamed(name));
    With(display, 0, [&](Server& s) {
        Chord(s, syms, std::chrono::milliseconds(6));
        return 0;
    });
}

void TypeText(const std::string& text, const std::string& display) {
    With(display, 0, [&](Server& s) {
        for (const char* c = text.c_str(); *c; c = g_utf8_next_char(c))
            Chord(s, {KeysymOf(g_utf8_get_char(c))}, std::chrono::milliseconds(8));
        return 0;
    });
}

} // namespace testsupport
