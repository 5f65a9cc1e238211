#pragma once
// Runs the real client as a person would meet it: its own program folder
// (a copy of the built program, so "setup.ini", "log.txt" and "cache/" land
// there; or the programs installed by scripts/install.sh), its own HOME and
// XDG folders, the stand-in service as its web
// service, and an X display of the tests' own (Xvfb). Windows are found
// and clicked through the X server, at positions the skin's layouts give; what
// happened is read from the files the client writes and from the stand-in's
// request record.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "support/ChildProcess.h"
#include "support/Standin.h"
#include "support/TempDir.h"
#include "support/XWindows.h"

namespace e2e {

// How long one step of the client may take. Under the sanitizers it starts
// in about ten seconds on an idle machine (the web engine's libraries and
// the GL stack are loaded and relocated), and several times that on two
// busy cores. Every wait polls, so a step done sooner costs nothing.
inline constexpr std::chrono::seconds kStepTimeout{60};

struct Point {
    int x = 0;
    int y = 0;
};

// A rectangle of a window's client area: left, top, right, bottom.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class ClientHarness {
public:
    // Where the client runs from: a copy of the built client alone, or the
    // built programs installed by scripts/install.sh into a prefix of the
    // harness's own, with their manifest, uninstall entry and menu entries.
    enum class Program { Copy, Installed };

    explicit ClientHarness(Program program = Program::Copy);
    ~ClientHarness();
    ClientHarness(const ClientHarness&) = delete;
    ClientHarness& operator=(const ClientHarness&) = delete;

    // Why this machine cannot run the client here (no Xvfb).
    static std::optional<std::string> MissingTool();
    // The same, or no Wine to run Windows programs with.
    static std::optional<std::string> MissingToolOrWine();

    static testsupport::Standin& Service() { return testsupport::Standin::Shared(); }
    // The X display the clients run on.
    static std::string Display();
    // The folder of the programs the tests install and run: this build's,
    // or those of the build that $QUELORA_PROGRAMS names (the optimised
    // programs a player gets, which the end-to-end tests also run against).
    static std::string ProgramsDir();

    std::string ProgramFolder() const { return m_program; }
    // The install's prefix (Program::Installed): the program folder is its lib/quelora.
    std::string Prefix() const { return m_tmp / "prefix"; }
    std::string Home() const { return m_tmp / "home"; }
    std::string ConfigHome() const { return m_tmp / "config"; }
    std::string DataHome() const { return m_tmp / "data"; }
    // XDG_RUNTIME_DIR and TMPDIR of the clients.
    std::string RuntimeFolder() const { return m_tmp / "run"; }
    std::string RegistryHive() const { return m_tmp / "config/quelorahub/user.reg"; }
    // Where the client's "config.ini" lies (its XDG data folder).
    std::string ConfigIniPath() const { return m_tmp / "data/queloraplay/config.ini"; }

    // An environment variable for the clients started from now on (replaces
    // the harness's own value of that name).
    void SetEnv(const std::string& name, const std::string& value);
    // The environment the clients start with, for other programs of the
    // same user (an uninstaller from the menu, the installer).
    std::vector<std::pair<std::string, std::string>> Environment() const;
    // Starts (another) client; false when it could not start.
    bool Start();
    // Kills every client at once (SIGKILL), as a crash or a power cut would;
    // the next Start makes a new first client.
    void Kill();
    // The first client started (or adopted); Exited* once it ended.
    pid_t Pid() const;
    // Takes as its first client the one that runs the program folder's
    // queloraplay without the harness having started it (an installer
    // started it); false when none comes within the time-out. Stop ends it.
    bool AdoptRunning(std::chrono::milliseconds timeout = kStepTimeout);
    // Waits for the newest client to end; its exit code, or nullopt on time-out.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout, size_t which = SIZE_MAX);
    bool Running(size_t which = 0);
    // Ends every client still running.
    void Stop();

    // Visible top-level windows titled "Quelora" of the first client,
    // bottom-most first (the last one is on top).
    std::vector<std::string> Windows() const;
    // Until exactly n such windows show, the top one drawn (or the
    // time-out); the top one.
    std::optional<std::string> WaitForWindows(size_t n, std::chrono::milliseconds timeout = kStepTimeout);
    // Until that window is no longer shown: a window that closes on a click
    // may still show while the next step looks for the one after it.
    bool WaitGone(const std::string& window, std::chrono::milliseconds timeout = kStepTimeout);
    // Until a visible window of the first client has a title matching the
    // pattern (a regular expression) and has drawn itself; its id.
    std::optional<std::string> WaitForWindowNamed(const std::string& pattern,
                                                  std::chrono::milliseconds timeout = kStepTimeout);
    // Until the window has drawn itself and its picture has stayed the same
    // for half a second: what the last step brought (a page, a list, the
    // pictures as they come) is on screen. False when it did not come to
    // rest within the time-out (it plays an animation).
    bool Settled(const std::string& window, std::chrono::milliseconds timeout = kStepTimeout) const;
    // Gives a window the keyboard (there is no window manager to do it).
    void Focus(const std::string& window) const;
    void Click(const std::string& window, Point p) const;
    // The pointer moved there, without a click.
    void Hover(const std::string& window, Point p) const;
    // Clicks again while done() stays false for a while (again): a window
    // held by a dialog that is not shown (the saved login runs in one) takes
    // no click, as a person finds, who clicks again.
    bool ClickUntil(const std::string& window, Point p, const std::function<bool()>& done,
                    std::chrono::milliseconds again = std::chrono::seconds(3)) const;
    // Types into the focused entry (click it first).
    void Type(const std::string& text) const;
    void Key(const std::string& keyName) const;
    // Gives the window the keyboard and presses the key there, again while
    // done() stays false for a while, as ClickUntil clicks. Once the window
    // is gone a press goes nowhere: none reaches the window beneath it.
    bool KeyUntil(const std::string& window, const std::string& keyName, const std::function<bool()>& done,
                  std::chrono::milliseconds again = std::chrono::seconds(3)) const;
    // Types characters that no key carries (Chinese), one key press each.
    void TypeUnicode(const std::u32string& text) const;
    // The colour at a point of a window, as 0xRRGGBB; nullopt when it cannot
    // be read.
    std::optional<uint32_t> PixelAt(const std::string& window, Point p) const;
    // Whether the window shows about that colour there (each channel within
    // a few steps): what a step looks at to know that its click took effect.
    bool Shows(const std::string& window, Point p, uint32_t rgb) const;
    // Whether the window shows the keyboard's focus ring (the kit's blue
    // frame, two pixels wide) around the rectangle: what a person who works
    // by keyboard looks for to know where the keys go.
    bool RingAround(const std::string& window, Rect rc) const;
    // Presses Tab (Shift+Tab backwards) until the ring is around the
    // rectangle, as such a person does; false after `most` presses.
    bool TabTo(const std::string& window, Rect rc, bool backwards = false, int most = 60) const;
    // A picture of the screen into the build folder's screenshots/e2e-<name>.png
    // (or $QUELORA_SCREENSHOTS/e2e-<name>.png); its path.
    std::string Screenshot(const std::string& name) const;

    // Files the client writes.
    std::string LogText() const;       // log.txt as UTF-8 ("" when missing)
    std::string LogBytes() const;
    std::string SetupIni() const;
    std::string Hive() const;
    void WriteSetupIni(const std::string& text) const;

    // Polls until done() or the time-out.
    static bool Until(const std::function<bool()>& done, std::chrono::milliseconds timeout = kStepTimeout);

private:
    testsupport::TempDir m_tmp;
    // The last look at a window's pixels; its memory (megabytes) is kept.
    mutable testsupport::Picture m_look;
    std::string m_program;
    std::vector<testsupport::ChildProcess> m_clients;
    pid_t m_adopted = -1;
    std::vector<std::pair<std::string, std::string>> m_env;
};

// Positions from the skin's layouts: a control whose own position and every
// container's above it are "float" positions adds them up; the window's
// client coordinates of its rectangle, or of its centre. skin: the folder
// under skins/.
Rect ControlRect(const std::string& layoutFile, const std::string& controlName,
                 const std::string& skin = "queloraplay");
Point ControlCentre(const std::string& layoutFile, const std::string& controlName,
                    const std::string& skin = "queloraplay");

} // namespace e2e
