/*
 * Starts client processes in private folders on a private X display, then works them through that
 * display. The constructor lays out the folders and the program, Start launches it with what
 * Environment returns, and Pid decides whose windows are searched. Waiting goes through Until,
 * which polls a condition, apart from the waits on child processes and for a settled picture.
 * ControlRect and ControlCentre turn the skin's layout files into the coordinates that Click and
 * RingAround take. Clients started here are kept in m_clients, while one started by another
 * program is known only by its number in m_adopted.
 */
#include "e2e/ClientHarness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/Process.h"
#include "platform/Text.h"
#include "support/XServer.h"
#include "support/XWindows.h"

namespace e2e {

using testsupport::Quote;

namespace {

// A missing file and an empty one both give "". The error code keeps the check from throwing when
// the path cannot be looked up.
std::string ReadIfThere(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    return testsupport::ReadFile(path);
}

// "10,20,110,60" gives four numbers and "" gives none. A part that is no number counts as 0, so
// callers can check only how many there are.
std::vector<int> Numbers(const std::string& text) {
    std::vector<int> out;
    std::stringstream s(text);
    std::string part;
    while (std::getline(s, part, ',')) out.push_back(std::atoi(part.c_str()));
    return out;
}

// One X server of the tests' own, so that no other program's windows (other
// test programs run at the same time) lie under the pointer: started at the
// first use, ended with the test program.
const std::string& DisplayName() {
    static testsupport::XServer server;
    return server.Display();
}

// Whether a process that is not a child of ours still runs (one that ended
// stays a zombie until whoever adopted it reaps it).
bool Alive(pid_t pid) {
    const auto state = testsupport::ReadProcessState(pid);
    return state && state->state != 'Z';
}

// Whether two colours 0xRRGGBB are within a few steps in each channel.
bool Near(uint32_t a, uint32_t b) {
    // The channels are made signed before subtracting, as an unsigned difference would wrap.
    // Against 0x1E in the red channel, 0x24 is 6 away and still near, 0x25 is not.
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > 6) return false;
    return true;
}

bool Drawn(const std::string& window) {
    return testsupport::WindowDrawn(window, DisplayName());
}

} // namespace

// A failed install is recorded as a test failure but does not stop the constructor, so the object
// exists even then.
ClientHarness::ClientHarness(Program program) {
    namespace fs = std::filesystem;
    for (const char* dir : {"home", "config", "data", "run"}) fs::create_directories(m_tmp / dir);
    ::chmod((m_tmp / "run").c_str(), 0700);
    if (program == Program::Copy) {
        m_program = m_tmp / "prog";
        fs::create_directories(m_program);
        // The executable is copied, not linked or run in place, so that files written beside it
        // stay in this harness's own folder.
        fs::copy_file(ProgramsDir() + "/queloraplay", m_program + "/queloraplay");
        return;
    }
    // The build folder holds every program the installer takes.
    m_program = Prefix() + "/lib/quelora";
    std::string command = "env";
    // The installer gets the same private HOME and XDG folders as the clients, so its entries land
    // there too. Values are quoted for the shell. No SetEnv can have been called yet, so only the
    // harness's own values are passed.
    for (const auto& [name, value] : Environment()) command += " " + name + "=" + Quote(value);
    command += " " + Quote(std::string(QUELORA_SOURCE_DIR) + "/scripts/install.sh") + " --programs " +
               Quote(ProgramsDir()) + " " + Quote(Prefix()) + " >/dev/null";
    if (testsupport::Run(command) != 0) ADD_FAILURE() << "scripts/install.sh failed: " << command;
}

// An adopted client has no object that owns it, so it has to be ended here. The temporary folder
// is the first member and therefore goes last, after the clients that use it.
ClientHarness::~ClientHarness() { Stop(); }

std::string ClientHarness::Display() { return DisplayName(); }

std::string ClientHarness::ProgramsDir() {
    const char* other = std::getenv("QUELORA_PROGRAMS");
    // A variable that is set but empty counts as not set.
    return other && *other ? other : QUELORA_BINARY_DIR;
}

std::optional<std::string> ClientHarness::MissingTool() {
    if (DisplayName().empty()) return std::string("no Xvfb to run the client on");
    return std::nullopt;
}

std::optional<std::string> ClientHarness::MissingToolOrWine() {
    if (auto missing = MissingTool()) return missing;
    if (platform::Process::FindWine().empty()) return std::string("no wine");
    return std::nullopt;
}

// Built anew at each call, so a SetEnv affects the clients started after it and not those already
// running.
std::vector<std::pair<std::string, std::string>> ClientHarness::Environment() const {
    testsupport::Standin& service = Service();
    const std::string source = QUELORA_SOURCE_DIR;
    std::vector<std::pair<std::string, std::string>> environment = {
        {"DISPLAY", DisplayName()},
        {"HOME", Home()},
        {"XDG_CONFIG_HOME", m_tmp / "config"},
        {"XDG_DATA_HOME", m_tmp / "data"},
        {"XDG_RUNTIME_DIR", m_tmp / "run"},
        {"TMPDIR", m_tmp / "run"},
        {"WINEPREFIX", m_tmp / "no-prefix"},
        // No tray host and no notification service: the client goes on without them.
        {"DBUS_SESSION_BUS_ADDRESS", ""},
        {"NO_AT_BRIDGE", "1"},
        {"QUELORA_API_BASE", service.PrimaryBase()},
        {"QUELORA_FALLBACK_BASE", service.FallbackBase()},
        {"QUELORA_CA_FILE", testsupport::Standin::CaFile()},
        {"LSAN_OPTIONS", "suppressions=" + source + "/tests/lsan.supp:print_suppressions=0"},
    };
    // Laid over the defaults in the order they were set. A name found is overwritten and a new one
    // is added, so when SetEnv is called twice for one name the later value wins and the name
    // still occurs once.
    for (const auto& [name, value] : m_env) {
        bool replaced = false;
        for (auto& entry : environment)
            if (entry.first == name) entry.second = value, replaced = true;
        if (!replaced) environment.emplace_back(name, value);
    }
    return environment;
}

bool ClientHarness::Start() {
    testsupport::ChildProcess::Options options;
    // Relative paths used by the client resolve in its own program folder.
    options.workFolder = ProgramFolder();
    options.environment = Environment();
    std::string error;
    testsupport::ChildProcess client({ProgramFolder() + "/queloraplay"}, options, &error);
    if (!client.Started()) {
        ADD_FAILURE() << "the client did not start: " << error;
        return false;
    }
    // Only a client that really started is kept, so the first entry is the first successful start.
    m_clients.push_back(std::move(client));
    return true;
}

void ClientHarness::SetEnv(const std::string& name, const std::string& value) { m_env.emplace_back(name, value); }

// Unlike Stop, this gives a client no chance to finish its writing.
void ClientHarness::Kill() {
    for (testsupport::ChildProcess& p : m_clients) {
        if (!p.Started()) continue;
        ::kill(p.Pid(), SIGKILL);
        // A child must be waited for after the signal, or it would remain a zombie and could still
        // be at work when the next Start comes.
        p.Wait(std::chrono::seconds(5));
    }
    m_clients.clear();
    // The test for a positive number matters: kill with -1 would signal every process this user
    // may signal. The adopted client is not a child and cannot be waited for, so its state is
    // polled instead.
    if (m_adopted > 0 && Alive(m_adopted)) {
        ::kill(m_adopted, SIGKILL);
        Until([&] { return !Alive(m_adopted); }, std::chrono::seconds(5));
    }
    m_adopted = -1;
}

// An adopted client takes precedence over those started here. The result is -1 when there is
// neither, which the window searches check before they ask the X server.
pid_t ClientHarness::Pid() const {
    if (m_adopted > 0) return m_adopted;
    return m_clients.empty() ? -1 : m_clients.front().Pid();
}

bool ClientHarness::AdoptRunning(std::chrono::milliseconds timeout) {
    return Until([&] {
        // Searched by full path, which lies in this harness's folder, so a client installed
        // elsewhere is not taken. Processes already in m_clients are passed over, since they have
        // an owner.
        for (pid_t pid : platform::Process::FindByExecutable(ProgramFolder() + "/queloraplay")) {
            bool ours = false;
            for (const testsupport::ChildProcess& p : m_clients) ours = ours || p.Pid() == pid;
            if (!ours && Alive(pid)) {
                m_adopted = pid;
                return true;
            }
        }
        return false;
    }, timeout);
}

// SIZE_MAX stands for the newest client, 0 for the first; an index past the end throws. Without
// started clients the answer is nullopt at once, even if one was adopted, because only children
// are waited for here.
std::optional<int> ClientHarness::WaitExit(std::chrono::milliseconds timeout, size_t which) {
    if (m_clients.empty()) return std::nullopt;
    return (which == SIZE_MAX ? m_clients.back() : m_clients.at(which)).Wait(timeout);
}

// An index for which no client was started counts as not running. An adopted client is not seen
// here.
bool ClientHarness::Running(size_t which) { return which < m_clients.size() && m_clients[which].Running(); }

// Started clients get no signal here; dropping their ChildProcess objects is all that is done for
// them. The adopted one is asked to end with SIGTERM and killed if it is still there after ten
// seconds.
void ClientHarness::Stop() {
    m_clients.clear();
    if (m_adopted > 0 && Alive(m_adopted)) {
        ::kill(m_adopted, SIGTERM);
        if (!Until([&] { return !Alive(m_adopted); }, std::chrono::seconds(10))) ::kill(m_adopted, SIGKILL);
    }
    m_adopted = -1;
}

std::vector<std::string> ClientHarness::Windows() const {
    if (Pid() <= 0) return {};
    // The pattern is anchored at both ends, so a title such as "Quelora Help" is not counted.
    return testsupport::WindowsTitled(Pid(), "^Quelora$", DisplayName());
}

std::optional<std::string> ClientHarness::WaitForWindows(size_t n, std::chrono::milliseconds timeout) {
    std::vector<std::string> ids;
    // The newest window drawn before anyone clicks it.
    if (!Until([&] { return (ids = Windows()).size() == n && n > 0 && Drawn(ids.back()); }, timeout))
        return std::nullopt;
    return ids.back();
}

// Also true once the client has ended, because Windows is then empty.
bool ClientHarness::WaitGone(const std::string& window, std::chrono::milliseconds timeout) {
    return Until([&] {
        const std::vector<std::string> shown = Windows();
        return std::find(shown.begin(), shown.end(), window) == shown.end();
    }, timeout);
}

std::optional<std::string> ClientHarness::WaitForWindowNamed(const std::string& pattern,
                                                             std::chrono::milliseconds timeout) {
    std::string id;
    if (!Until([&] {
            if (Pid() <= 0) return false;
            // Of several matches the first in the list is taken, where WaitForWindows takes the
            // last. If that first one is not drawn yet the wait goes on, even when another match
            // is.
            const std::vector<std::string> found = testsupport::WindowsTitled(Pid(), pattern, DisplayName());
            if (found.empty() || !Drawn(found.front())) return false;
            id = found.front();
            return true;
        }, timeout))
        return std::nullopt;
    return id;
}

// Reports to stderr without failing the test, so the caller decides whether a picture that keeps
// changing matters.
bool ClientHarness::Settled(const std::string& window, std::chrono::milliseconds timeout) const {
    if (testsupport::WaitSettled(window, DisplayName(), timeout)) return true;
    std::fprintf(stderr, "window %s still changed after %lld ms\n", window.c_str(),
                 static_cast<long long>(timeout.count()));
    return false;
}

void ClientHarness::Focus(const std::string& window) const { testsupport::FocusWindow(window, DisplayName()); }

void ClientHarness::Click(const std::string& window, Point p) const {
    // A window gone takes no click, and none goes to what lies beneath it.
    if (testsupport::MovePointer(window, p.x, p.y, DisplayName())) testsupport::ClickButton(DisplayName());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void ClientHarness::Hover(const std::string& window, Point p) const {
    testsupport::MovePointer(window, p.x, p.y, DisplayName());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Each round clicks and then polls done for the time in again, so there is at least one click even
// if done already holds. An effect slower than that gets a second click, which would undo a switch
// that toggles. The outer time-out is checked between rounds, so the last round can run past it.
bool ClientHarness::ClickUntil(const std::string& window, Point p, const std::function<bool()>& done,
                               std::chrono::milliseconds again) const {
    return Until([&] {
        Click(window, p);
        return Until(done, again);
    });
}

void ClientHarness::Type(const std::string& text) const {
    testsupport::TypeText(text, DisplayName());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void ClientHarness::Key(const std::string& keyName) const {
    testsupport::PressKey(keyName, DisplayName());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

bool ClientHarness::KeyUntil(const std::string& window, const std::string& keyName, const std::function<bool()>& done,
                             std::chrono::milliseconds again) const {
    // A key goes to the focused window; one gone takes no focus, and the
    // key is not pressed.
    return Until([&] {
        // Calls PressKey directly and not Key, because the press must depend on whether the focus
        // was taken.
        if (testsupport::FocusWindow(window, DisplayName())) testsupport::PressKey(keyName, DisplayName());
        return Until(done, again);
    });
}

void ClientHarness::TypeUnicode(const std::u32string& text) const {
    for (char32_t c : text) {
        char name[16];
        // At least four hex digits, the form in which X names a key by its code point: 0x41 gives
        // "U0041" and 0x767B gives "U767B". The longest, "U10FFFF", fits the buffer.
        std::snprintf(name, sizeof name, "U%04X", static_cast<unsigned>(c));
        Key(name);
    }
}

std::optional<uint32_t> ClientHarness::PixelAt(const std::string& window, Point p) const {
    // A new picture is taken at each call, so polling sees changes. It overwrites m_look, which
    // RingAround uses as well.
    if (!testsupport::WindowPicture(window, m_look, DisplayName())) return std::nullopt;
    return m_look.At(p.x, p.y);
}

bool ClientHarness::Shows(const std::string& window, Point p, uint32_t rgb) const {
    const std::optional<uint32_t> seen = PixelAt(window, p);
    // A pixel that cannot be read counts as not showing the colour.
    return seen && Near(*seen, rgb);
}

bool ClientHarness::RingAround(const std::string& window, Rect rc) const {
    // The ring lies in the two pixels out of each side; a rectangle reckoned
    // from a layout may be a pixel off, so three pixels across each side
    // are read and one in the ring's colour counts.
    const int midX = (rc.left + rc.right) / 2, midY = (rc.top + rc.bottom) / 2;
    std::vector<Point> points;
    for (int d = 0; d < 3; ++d) {
        // With left = 100 and right = 200 this reads x = 98, 99, 100 on the left and 201, 200, 199
        // on the right. Each round adds left, right, top and bottom in this order, which the i % 4
        // below relies on.
        points.push_back({rc.left - 2 + d, midY});
        points.push_back({rc.right + 1 - d, midY});
        points.push_back({midX, rc.top - 2 + d});
        points.push_back({midX, rc.bottom + 1 - d});
    }
    // One picture serves all twelve points, so they show the same moment.
    if (!testsupport::WindowPicture(window, m_look, DisplayName())) return false;
    constexpr uint32_t kRing = 0x1E6FE8;
    bool side[4] = {};
    for (size_t i = 0; i < points.size(); ++i) {
        const std::optional<uint32_t> seen = m_look.At(points[i].x, points[i].y);
        side[i % 4] = side[i % 4] || (seen && Near(*seen, kRing));
    }
    // All four sides are required, so that something of the same colour along one edge is not
    // taken for the ring.
    return side[0] && side[1] && side[2] && side[3];
}

// Looks before each press and once more after the last, so a ring already in place costs no key.
// The window is only looked at: the keys go to whichever window has the focus, which must be given
// to it beforehand.
bool ClientHarness::TabTo(const std::string& window, Rect rc, bool backwards, int most) const {
    for (int i = 0; i < most; ++i) {
        if (RingAround(window, rc)) return true;
        Key(backwards ? "shift+Tab" : "Tab");
    }
    return RingAround(window, rc);
}

// The whole screen is saved, not one window. The path depends only on the name, so each picture of
// a run needs a name of its own.
std::string ClientHarness::Screenshot(const std::string& name) const {
    // The demo keeps its pictures apart from the tests'.
    const char* own = std::getenv("QUELORA_SCREENSHOTS");
    std::string dir = own && *own ? own : std::string(QUELORA_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(dir);
    std::string path = dir + "/e2e-" + name + ".png";
    testsupport::SaveScreen(path, DisplayName());
    return path;
}

std::string ClientHarness::LogBytes() const { return ReadIfThere(ProgramFolder() + "/log.txt"); }

std::string ClientHarness::LogText() const {
    std::string bytes = LogBytes();
    if (bytes.size() < 2) return {};
    // The first two bytes, the place of the byte-order mark, are skipped. When the conversion
    // fails, as it does if the text ends in the middle of a character, the result is null and ""
    // is returned, so a log still being written is best read within Until.
    gchar* text = g_convert(bytes.data() + 2, static_cast<gssize>(bytes.size() - 2), "UTF-8", "UTF-16LE", nullptr,
                            nullptr, nullptr);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

std::string ClientHarness::SetupIni() const { return ReadIfThere(ProgramFolder() + "/setup.ini"); }
std::string ClientHarness::Hive() const { return ReadIfThere(RegistryHive()); }

void ClientHarness::WriteSetupIni(const std::string& text) const {
    testsupport::WriteFile(ProgramFolder() + "/setup.ini", text);
}

// The condition is tested before the clock, so it is tried at least once even with a time-out of
// zero. A slow condition is not interrupted and can make the wait longer than asked.
bool ClientHarness::Until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// ---- Positions from the layouts -------------------------------------------------------

namespace {

// The state carried through one parse. The stack of origins starts with 0,0 for the window itself
// and then holds one entry for each open element, so its top is where the current element's
// children are measured from.
struct LayoutWalk {
    std::string wanted;
    std::vector<Point> origins{Point{}};
    std::optional<Rect> found;
};

void OnStart(GMarkupParseContext*, const gchar*, const gchar** names, const gchar** values, gpointer data,
             GError**) {
    auto* walk = static_cast<LayoutWalk*>(data);
    Point origin = walk->origins.back();
    std::string name, pos;
    bool isFloat = false;
    // The attributes may come in any order, so they are all collected before the position is
    // worked out. GLib ends the list of names with a null.
    for (int i = 0; names[i]; ++i) {
        std::string n = names[i];
        if (n == "name") name = values[i];
        else if (n == "pos") pos = values[i];
        else if (n == "float") isFloat = std::string(values[i]) == "true";
    }
    std::vector<int> r = Numbers(pos);
    Point mine = origin;
    // Only a float element with four numbers moves the origin; others pass on their parent's. In a
    // container at "10,20,110,220", a control at "5,6,25,16" gets the rectangle 15,26,35,36.
    if (isFloat && r.size() == 4) mine = Point{origin.x + r[0], origin.y + r[1]};
    // The first match in document order wins. An element of that name without a usable float
    // position is passed over, and the search goes on.
    if (!walk->found && name == walk->wanted && isFloat && r.size() == 4)
        walk->found = Rect{origin.x + r[0], origin.y + r[1], origin.x + r[2], origin.y + r[3]};
    // Pushed for every element, whether it moved the origin or not, because OnEnd removes one
    // entry for each closing tag.
    walk->origins.push_back(mine);
}

void OnEnd(GMarkupParseContext*, const gchar*, gpointer data, GError**) {
    static_cast<LayoutWalk*>(data)->origins.pop_back();
}

} // namespace

// An unknown control is recorded as a test failure, and an all-zero rectangle is returned so that
// the caller can go on. Parse errors are not reported: a control found before the error still
// counts, and one after it is reported as having no position.
Rect ControlRect(const std::string& layoutFile, const std::string& controlName, const std::string& skin) {
    std::string xml = testsupport::ReadFile(std::string(QUELORA_SOURCE_DIR) + "/skins/" + skin + "/" + layoutFile);
    LayoutWalk walk;
    walk.wanted = controlName;
    GMarkupParser parser{OnStart, OnEnd, nullptr, nullptr, nullptr};
    GMarkupParseContext* ctx = g_markup_parse_context_new(&parser, G_MARKUP_TREAT_CDATA_AS_TEXT, &walk, nullptr);
    // The declaration line is not markup GLib takes; the rest is.
    size_t start = xml.find("?>");
    std::string body = start == std::string::npos ? xml : xml.substr(start + 2);
    g_markup_parse_context_parse(ctx, body.c_str(), static_cast<gssize>(body.size()), nullptr);
    g_markup_parse_context_free(ctx);
    if (!walk.found) ADD_FAILURE() << controlName << " has no float position in " << layoutFile;
    return walk.found.value_or(Rect{});
}

Point ControlCentre(const std::string& layoutFile, const std::string& controlName, const std::string& skin) {
    const Rect rc = ControlRect(layoutFile, controlName, skin);
    // For the rectangle 15,26,35,36 this is 25,31; an odd sum loses its half pixel.
    return Point{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

} // namespace e2e
