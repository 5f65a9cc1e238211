#pragma once
// Plain value types shared by the whole kit: points, sizes, rectangles in
// window pixels, ARGB colours, event records and the key codes that windows
// compare in their key handlers.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct UiPoint {
    int x = 0;
    int y = 0;
    bool operator==(const UiPoint&) const = default;
};

struct UiSize {
    int cx = 0;
    int cy = 0;
    bool operator==(const UiSize&) const = default;
};

struct UiRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(UiPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    bool IsNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    void Offset(int dx, int dy) { left += dx; right += dx; top += dy; bottom += dy; }
    UiRect Intersect(const UiRect& o) const {
        UiRect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
        if (r.IsEmpty()) return UiRect{};
        return r;
    }
    bool operator==(const UiRect&) const = default;
};

// 0xAARRGGBB. An alpha of 0 is "no colour" where the layout leaves it unset.
using UiColor = uint32_t;

// Key codes a window's key handler compares (the classic virtual-key values).
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_APPS = 0x5D;  // the context menu key
constexpr int VK_F1 = 0x70;
constexpr int VK_F5 = 0x74;
constexpr int VK_F10 = 0x79;

// Wheel directions carried in a wheel event's wParam.
constexpr int SB_LINEUP = 0;
constexpr int SB_LINEDOWN = 1;

// Modifier and button state of an event (keyState).
constexpr unsigned UIKEY_LBUTTON = 0x0001;
constexpr unsigned UIKEY_RBUTTON = 0x0002;
constexpr unsigned UIKEY_SHIFT = 0x0004;
constexpr unsigned UIKEY_CONTROL = 0x0008;
constexpr unsigned UIKEY_MBUTTON = 0x0010;
constexpr unsigned UIKEY_ALT = 0x0020;

// Input flags of a control: the caption hit test treats a control with either
// one (or inside one that has it) as something the user presses.
constexpr unsigned UIFLAG_TABSTOP = 0x01;
constexpr unsigned UIFLAG_SETCURSOR = 0x02;

// State bits of a control (hot, pushed, captured, ...).
constexpr unsigned UISTATE_FOCUSED = 0x01;
constexpr unsigned UISTATE_SELECTED = 0x02;
constexpr unsigned UISTATE_DISABLED = 0x04;
constexpr unsigned UISTATE_HOT = 0x08;
constexpr unsigned UISTATE_PUSHED = 0x10;
constexpr unsigned UISTATE_CAPTURED = 0x40;

// Text style bits for drawing and measuring text.
constexpr unsigned UITEXT_LEFT = 0x0000;
constexpr unsigned UITEXT_CENTER = 0x0001;
constexpr unsigned UITEXT_RIGHT = 0x0002;
constexpr unsigned UITEXT_TOP = 0x0000;
constexpr unsigned UITEXT_VCENTER = 0x0004;
constexpr unsigned UITEXT_BOTTOM = 0x0008;
constexpr unsigned UITEXT_WORDBREAK = 0x0010;
constexpr unsigned UITEXT_SINGLELINE = 0x0020;
constexpr unsigned UITEXT_END_ELLIPSIS = 0x8000;

// Results of a window's caption hit test.
enum UiHitTest : int {
    HTNOWHERE = 0,
    HTCLIENT = 1,
    HTCAPTION = 2,
    HTLEFT = 10,
    HTRIGHT = 11,
    HTTOP = 12,
    HTTOPLEFT = 13,
    HTTOPRIGHT = 14,
    HTBOTTOM = 15,
    HTBOTTOMLEFT = 16,
    HTBOTTOMRIGHT = 17,
};

// System commands a window's system-command handler receives.
enum UiSysCommand : unsigned {
    SC_MINIMIZE = 0xF020,
    SC_MAXIMIZE = 0xF030,
    SC_CLOSE = 0xF060,
    SC_KEYMENU = 0xF100,
    SC_RESTORE = 0xF120,
};

class CControlUI;

enum class UiEventType {
    MouseMove,
    MouseEnter,
    MouseLeave,
    ButtonDown,
    ButtonUp,
    RButtonDown,
    DblClick,
    ContextMenu,
    ScrollWheel,
    KeyDown,
    KeyUp,
    Char,
    SetFocus,
    KillFocus,
    SetCursor,
};

inline bool IsMouseEvent(UiEventType t) {
    switch (t) {
    case UiEventType::MouseMove: case UiEventType::MouseEnter: case UiEventType::MouseLeave:
    case UiEventType::ButtonDown: case UiEventType::ButtonUp: case UiEventType::RButtonDown:
    case UiEventType::DblClick: case UiEventType::ContextMenu: case UiEventType::ScrollWheel:
        return true;
    default:
        return false;
    }
}

// One input event delivered to a control's DoEvent.
struct TEventUI {
    UiEventType Type = UiEventType::MouseMove;
    CControlUI* pSender = nullptr;
    uint32_t dwTimestamp = 0;
    UiPoint ptMouse;          // window coordinates
    int chKey = 0;            // key code (key events) or character (Char)
    unsigned wKeyState = 0;   // UiKeyState bits
    intptr_t wParam = 0;      // wheel: SB_LINEUP / SB_LINEDOWN
    intptr_t lParam = 0;
};

// One notification delivered to a window's INotifyUI.
struct TNotifyUI {
    std::wstring sType;
    CControlUI* pSender = nullptr;
    uint32_t dwTimestamp = 0;
    UiPoint ptMouse;
    intptr_t wParam = 0;      // "timer": the timer id; "itemselect": the new index
    intptr_t lParam = 0;      // "itemselect": the previous index
};

class INotifyUI {
public:
    virtual ~INotifyUI() = default;
    virtual void Notify(TNotifyUI& msg) = 0;
};

class IDialogBuilderCallback {
public:
    // Returns a new control of the program's own for an element name of the
    // layout, or nullptr when the name is not one of its own.
    virtual CControlUI* CreateControl(const std::wstring& elementName) = 0;
    virtual ~IDialogBuilderCallback() = default;
};

namespace uikit {

// Attribute value parsing, forgiving as layouts are hand-written: missing
// numbers count as 0, unknown words as false.
int ParseInt(std::wstring_view text);
bool ParseBool(std::wstring_view text);
UiRect ParseRect(std::wstring_view text);
UiSize ParseSize(std::wstring_view text);
// "#AARRGGBB", "#RRGGBB" (opaque), "0xAARRGGBB" or decimal.
UiColor ParseColor(std::wstring_view text);

// Skin-relative path of an image or layout: "\\" becomes "/", leading "/"
// and "./" are dropped, repeated separators collapse.
std::string NormalizeSkinPath(std::string_view path);

std::string Utf8(std::wstring_view text);
std::wstring Wide(std::string_view utf8);

} // namespace uikit
