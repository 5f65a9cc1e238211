#pragma once
// Looking at a program's windows on an X display and giving them input as a
// person would, by talking to the X server itself: a test step that checks
// a window many times a second starts no program to do it. Windows are
// named by their X ids in decimal. display: the X display, or empty for
// $DISPLAY.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// The visible top-level windows of process pid whose title matches the
// regular expression, bottom-most first (the last one is on top). The title
// is the one window managers show (_NET_WM_NAME, UTF-8).
std::vector<std::string> WindowsTitled(pid_t pid, const std::string& pattern, const std::string& display = {});

// The window's WM_CLASS as "<name>/<class>", or empty when it has none.
std::string WindowClass(const std::string& window, const std::string& display = {});

// The window's width and height in pixels; nullopt when it is gone.
std::optional<std::pair<int, int>> WindowSize(const std::string& window, const std::string& display = {});

// A window's picture as the X server holds it: four bytes a pixel, blue,
// green, red and alpha (premultiplied; 255 for a window without alpha),
// the part off the screen black.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;
    bool operator==(const Picture& other) const = default;
    // 0xRRGGBB at a point; nullopt outside the picture.
    std::optional<uint32_t> At(int x, int y) const;
};
// Reads the window's picture into `into`, reusing its memory; false when
// the window is gone or not shown.
bool WindowPicture(const std::string& window, Picture& into, const std::string& display = {});
// Whether the window shows anything drawn: one the program has not painted
// yet is black (and transparent) all over.
bool WindowDrawn(const std::string& window, const std::string& display = {});
// Until the window has drawn itself and its picture has stayed the same
// for half a second: what the last step brought is on screen. False when it
// did not come to rest within the time-out (it plays an animation) or is
// gone.
bool WaitSettled(const std::string& window, const std::string& display = {},
                 std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Saves a PNG picture of the whole screen as a user sees it on a desktop
// with a compositor: every visible top-level window drawn from its own
// contents over a black screen, bottom-most first. Without a compositing
// manager the X server leaves windows of 32-bit depth (all of the kit's
// windows) out of the root's own picture. False when it could not be made.
bool SaveScreen(const std::string& path, const std::string& display = {});

// Input through the X server's test extension, which a program cannot tell
// from a keyboard and a mouse. Each returns once the server has taken it.

// Gives the window the keyboard (no window manager does it) and waits until
// it has it; false when it did not take it within a second (it is gone).
bool FocusWindow(const std::string& window, const std::string& display = {});
// Moves the pointer to a point of the window, or of the screen where window
// is empty; false when the window is gone.
bool MovePointer(const std::string& window, int x, int y, const std::string& display = {});
// Presses (down) or lets go of the first mouse button where the pointer is.
void PressButton(bool down, const std::string& display = {});
// Both.
void ClickButton(const std::string& display = {});
// Presses a key, with the modifiers named before it: "Return", "ctrl+a",
// "shift+Tab", "U4E2D" (X's key names). A character that no key carries is
// put on a spare key first, where it stays until every spare key carries
// one: a program that reads the keymap late still finds it.
void PressKey(const std::string& keyName, const std::string& display = {});
// Types UTF-8 text into the focused window, a key press a character.
void TypeText(const std::string& text, const std::string& display = {});

} // namespace testsupport
