#pragma once
// Finding a program's windows on an X display by their titles.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// The visible top-level windows of process pid whose title matches the
// regular expression, as xdotool's window ids, in xdotool's order. The title
// is the one window managers show (_NET_WM_NAME, UTF-8): a program in the
// POSIX locale sets no other for a title that is not ASCII, and xdotool's
// own name search reads only that other. display: the X display, or empty
// for $DISPLAY.
std::vector<std::string> WindowsTitled(pid_t pid, const std::string& pattern, const std::string& display = {});

// The window's WM_CLASS as "<name>/<class>", or empty when it has none.
std::string WindowClass(const std::string& window, const std::string& display = {});

// The window's width and height in pixels; nullopt when it is gone.
std::optional<std::pair<int, int>> WindowSize(const std::string& window, const std::string& display = {});

// The window's picture as the X server holds it (xwd's dump); empty when
// the window is gone. Two equal dumps show the same picture.
std::string WindowPicture(const std::string& window, const std::string& display = {});
// Whether a dump shows anything drawn: a window the program has not painted
// yet is black (and transparent) all over.
bool Painted(const std::string& picture);
// Until the window has drawn itself and shows the same picture in two looks
// in a row: what the last step brought is on screen. False when it did not
// come to rest within the time-out (it plays an animation) or is gone.
bool WaitSettled(const std::string& window, const std::string& display = {},
                 std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Saves a picture of the whole screen as a user sees it on a desktop with a
// compositor: every visible top-level window drawn from its own contents
// over a black screen, bottom-most first. Without a compositing manager
// the X server leaves windows of 32-bit depth (all of the kit's windows)
// out of the root's own picture. False when the picture could not be made.
bool SaveScreen(const std::string& path, const std::string& display = {});

} // namespace testsupport
