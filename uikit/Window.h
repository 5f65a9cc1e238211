#pragma once
// The window base: an undecorated GTK window with one drawing layer on
// which the paint manager draws the control tree; native widgets (edits,
// web views) sit on the same layer over their controls. A window builds its
// layout in OnCreate and reacts through the overridable hooks below.
#include <cstdint>
#include <map>
#include <string>

#include "uikit/UiTypes.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GMainLoop GMainLoop;
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_region cairo_region_t;
class CControlUI;
class CPaintManagerUI;

namespace uikit {

// Starts GTK on the X11 backend (dialogs are placed exactly over their
// owner, which other backends do not allow). False without a display.
bool InitKit(int* argc = nullptr, char*** argv = nullptr);
bool HasDisplay();
// Ends every running modal loop; later ones return at once (program quit).
void QuitAllLoops();
bool IsQuitting();
void ResetQuit();  // for tests that go on after a quit
// Maps a GDK key value to the key code windows compare (0: none).
int KeyCodeFromGdk(unsigned keyval);
// Puts the native widget of a control (an entry, a web view) on its
// window's layer over rc (client coordinates) and shows it, or hides it. It
// shows only where the containers above leave room, and not while the kit
// paints anything over it.
void PlaceNativeWidget(CControlUI* owner, GtkWidget* widget, UiRect rc, bool show);

} // namespace uikit

class CWindowWnd {
public:
    CWindowWnd();
    virtual ~CWindowWnd();
    CWindowWnd(const CWindowWnd&) = delete;
    CWindowWnd& operator=(const CWindowWnd&) = delete;

    // The native window (nullptr before Create and after the window closed).
    GtkWidget* GetHWND() const { return m_window; }
    CWindowWnd* GetOwner() const { return m_owner; }
    CPaintManagerUI* GetPaintManager() const { return m_pm; }
    virtual std::wstring GetWindowClassName() const { return L"UIWindow"; }

    // Makes the native window and runs OnCreate (which builds the layout);
    // the layout's size then sets the window's size. style and exStyle are
    // accepted for callers that pass them; the window is shown by
    // ShowWindow or ShowModal, never by Create.
    GtkWidget* Create(CWindowWnd* owner, const std::wstring& title, uint32_t style = 0, uint32_t exStyle = 0,
                      int x = 0, int y = 0, int cx = 0, int cy = 0);
    void ShowWindow(bool show = true, bool takeFocus = true);
    // Runs a nested main loop until Close; the owner takes no input
    // meanwhile. With show false the window stays hidden until it shows
    // itself; with takeFocus false it shows without taking the keyboard.
    // Returns the close code.
    int ShowModal(bool show = true, bool takeFocus = true);
    // Ends the window with a code: hides it and ends its modal loop (or,
    // without one, destroys the window).
    void Close(int code = 0);
    bool IsClosed() const { return m_closed; }
    int GetCloseCode() const { return m_closeCode; }  // the code Close was given

    void CenterWindow();
    void SetWindowPos(int x, int y, int cx, int cy);
    void MoveWindow(int x, int y);
    void ResizeClient(int cx, int cy);
    UiRect GetWindowRect() const;  // screen coordinates
    UiRect GetClientRect() const;  // 0,0,width,height of the layout
    void Minimize();
    void Maximize();
    void Restore();
    bool IsMinimized() const { return m_minimized; }
    bool IsMaximized() const { return m_maximized; }
    bool IsVisible() const;
    void BringToFront();
    void SetTitle(const std::wstring& title);
    std::wstring GetTitle() const;
    // What assistive technology calls the window (its title is the
    // product's name, whichever window it is): the layout's name for it.
    virtual std::wstring GetAccessibleName() const;
    // The buttons that Enter and Escape press ("": none), which assistive
    // technology marks as the dialog's default and cancel buttons.
    virtual std::wstring GetDefaultButtonName() const { return {}; }
    virtual std::wstring GetCancelButtonName() const { return {}; }
    // A window icon from an image of the skin or a file.
    void SetIcon(const std::wstring& imagePath);

    // Window timers (not tied to a control): OnTimer(id) runs each interval.
    void SetTimer(unsigned id, unsigned elapseMs);
    void KillTimer(unsigned id);
    bool HasTimer(unsigned id) const { return m_timers.count(id) != 0; }

    // The work area of the monitor the window is on (or the primary one),
    // and that monitor's whole rectangle.
    UiRect GetWorkArea() const;
    UiRect GetMonitorRect() const;

    // A window larger than the work area of its screen (less panels) is
    // drawn shrunk to fit, and its dialogs with it: the layout keeps its own
    // size and coordinates, the screen shows it at this scale (1: as laid out).
    double GetScale() const { return m_scale; }
    UiSize ToScreen(UiSize size) const;
    UiRect ToScreen(const UiRect& rc) const;  // the window pixels that cover rc
    UiPoint ToLayout(double x, double y) const;

    void InvalidateRect(const UiRect& rc);
    void AttachPaintManager(CPaintManagerUI* pm);

    // Hit tests of the caption band, in client coordinates. Outside the
    // layout's caption band everything is HTCLIENT; inside it the control
    // under the point decides by the rule.
    enum class CaptionRule {
        ButtonIsClient,          // only a "Button" takes the press
        ButtonOrOptionIsClient,  // a "Button" or an "Option" takes it
        InputFlagsAreClient,     // a control (or one above it) with input flags takes it
    };
    int CaptionHitTest(UiPoint pt, CaptionRule rule) const;
    // The layout's size box: the edge under the point, or HTNOWHERE.
    int SizeBoxHitTest(UiPoint pt) const;
    // True when neither the control nor any control above it reports input
    // flags (tab stop or hand cursor).
    virtual bool ControlTakesNoInput(CControlUI* control) const;

    // Simulated input for tests and tools (client coordinates).
    void InjectButtonPress(UiPoint pt, int clickCount = 1);

protected:
    // Builds the layout: the paint manager's Init, the builder, AttachDialog
    // and AddNotifier go here.
    virtual void OnCreate() {}
    // After the native window is gone.
    virtual void OnFinalMessage() {}
    // Where a press goes: HTCAPTION drags the window, a size-box edge
    // resizes it, HTCLIENT gives it to the controls. Default: the size box
    // (when not maximised), then the caption band by input flags.
    virtual int OnNcHitTest(UiPoint pt);
    // Key presses reach the window first; true swallows the key.
    virtual bool OnKeyDown(int key, unsigned keyState);
    // A key that OnKeyDown left and that no focused button took (Tab has
    // moved the focus already): what it means to the window as a whole,
    // such as Enter for the default button and Escape for cancel. True when
    // taken.
    virtual bool OnDialogKey(int key, unsigned keyState);
    // SC_CLOSE (the window manager's close), SC_MINIMIZE, ... ; true when
    // handled. Unhandled: SC_CLOSE closes with 0, SC_MINIMIZE minimises.
    virtual bool OnSysCommand(unsigned command);
    // A double click in the client area; true when handled.
    virtual bool OnLButtonDblClk(UiPoint pt);
    // A double click on the caption band; unhandled it maximises or
    // restores a window with a size box.
    virtual bool OnNcLButtonDblClk();
    virtual void OnSize(int cx, int cy);
    virtual void OnTimer(unsigned id);

    void DoSysCommand(unsigned command);  // the default action of a command

private:
    void DestroyNative();
    // Gives the keyboard back to the widget that had it before a dialog held
    // this window, when nothing took it since and it may still have it.
    void RestoreFocus(GtkWidget* focus);
    void ApplyLayoutGeometry();
    // The scale at which a layout of that size fits the work area (at most
    // 1, and at most the owner's).
    double FitScale(UiSize size) const;
    void UpdatePointerLook();
    // After a paint: the controls may have changed under a resting pointer,
    // and its hover, tooltip and cursor with them (looked at once the main
    // loop is idle, never inside the paint).
    void QueueHoverCheck();
    static int OnHoverCheck(void* self);
    // The window's pixels: what lies below it when it draws that itself, then
    // the layout.
    void Paint(cairo_t* cr);
    void PaintLayout(cairo_t* cr);
    // Without a compositor the screen cannot show through a layered window's
    // translucent pixels (they come out black): the window draws a picture
    // of its owners, taken when it maps, under its mask instead, and its
    // shape cuts away the translucent pixels that lie over no owner. With a
    // compositor it draws nothing below itself.
    void UpdateBackdrop();
    void DropBackdrop();
    UiPoint ScreenOrigin() const;
    // The window's shape where the screen cannot show its transparent
    // pixels (round corners cut off, or DrawnRegion), else none.
    void ApplyShape(int cx, int cy);
    // Where a window that draws its owners below itself shows: over its
    // owners, and where its own pixels are opaque.
    cairo_region_t* DrawnRegion(int cx, int cy);
    bool HandleButtonPress(UiPoint pt, int button, int clickCount, double rootX, double rootY, uint32_t time);

    static int OnDrawThunk(GtkWidget* w, void* cr, void* self);
    static int OnButtonPressThunk(GtkWidget* w, void* ev, void* self);
    static int OnButtonReleaseThunk(GtkWidget* w, void* ev, void* self);
    static int OnMotionThunk(GtkWidget* w, void* ev, void* self);
    static int OnScrollThunk(GtkWidget* w, void* ev, void* self);
    static int OnLeaveThunk(GtkWidget* w, void* ev, void* self);
    static int OnKeyPressThunk(GtkWidget* w, void* ev, void* self);
    static int OnDeleteThunk(GtkWidget* w, void* ev, void* self);
    static int OnWindowStateThunk(GtkWidget* w, void* ev, void* self);
    static int OnConfigureThunk(GtkWidget* w, void* ev, void* self);
    static void OnSizeAllocateThunk(GtkWidget* w, void* alloc, void* self);
    static void OnMapThunk(GtkWidget* w, void* self);
    static void OnCompositedChangedThunk(void* screen, void* self);
    static int OnWindowTimer(void* data);

    GtkWidget* m_window = nullptr;
    GtkWidget* m_layer = nullptr;
    CWindowWnd* m_owner = nullptr;
    CPaintManagerUI* m_pm = nullptr;
    GMainLoop* m_loop = nullptr;
    int m_closeCode = 0;
    bool m_closed = false;
    bool m_minimized = false;
    bool m_maximized = false;
    double m_scale = 1.0;
    UiRect m_rcWindow;
    CControlUI* m_lastHover = nullptr;
    std::wstring m_lastTip;
    bool m_handCursor = false;
    unsigned m_hoverCheck = 0;  // the idle source of QueueHoverCheck
    bool m_drawsBelow = false;  // the window draws what lies below it (UpdateBackdrop)
    cairo_surface_t* m_backdrop = nullptr;  // its owners, when it has any on the screen
    UiPoint m_backdropAt;                   // the picture's top-left corner on the screen
    UiPoint m_shapeAt;                      // where the window was when its shape was cut
    cairo_region_t* m_shape = nullptr;     // the window's shape, when it has one
    struct WindowTimer;
    std::map<unsigned, WindowTimer*> m_timers;
};
