#pragma once
// One paint manager per window: it owns the window's control tree, finds
// controls by name or point, routes input events to controls, delivers
// notifications to the window, runs control timers, keeps the window's
// fonts and images, lays the tree out and paints it with cairo. Everything
// here works without a display; the host window feeds it input and calls
// Render from its draw handler.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <cairo.h>
#include <glib.h>

#include "uikit/Control.h"
#include "uikit/UiTypes.h"

class CWindowWnd;
typedef struct _GtkWidget GtkWidget;
typedef struct _PangoFontDescription PangoFontDescription;


struct TFontInfo {
    std::wstring family;
    int size = 12;        // pixel height
    bool bold = false;
    bool underline = false;
    bool italic = false;
    PangoFontDescription* desc = nullptr;  // made from the fields above
};

struct TImageInfo {
    TImageInfo() = default;
    TImageInfo(const TImageInfo&) = delete;
    TImageInfo& operator=(const TImageInfo&) = delete;
    ~TImageInfo();

    // A part of the image shrunk to a control's size, kept for the next
    // paint: a large picture shown small would otherwise be filtered down
    // again at every paint.
    struct Shrunk {
        UiRect source;
        int width = 0;
        int height = 0;
        cairo_surface_t* surface = nullptr;
    };
    static constexpr size_t kMaxShrunk = 4;

    cairo_surface_t* surface = nullptr;  // premultiplied ARGB32, first frame
    int width = 0;
    int height = 0;
    std::string bytes;                   // the file, kept for animations
    mutable std::vector<Shrunk> shrunk;  // most recently made last
};

class CPaintManagerUI {
public:
    CPaintManagerUI();
    ~CPaintManagerUI();
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

    // Skin zip shared by all windows (the program hands it over once).
    static bool SetResourceZip(const void* data, size_t size);
    static void SetResourcePath(const std::string& folder);
    static bool ReadResource(const std::wstring& path, std::string& bytes);

    // Binds the manager to its window (nullptr: a window-less tree, as in tests).
    void Init(CWindowWnd* window);
    CWindowWnd* GetPaintWindow() const { return m_pWindow; }

    // Takes ownership of the root of the tree.
    bool AttachDialog(CControlUI* root);
    CControlUI* GetRoot() const { return m_pRoot; }
    // Registers names and runs DoInit for a control joining the tree.
    void InitControls(CControlUI* control, CControlUI* parent);
    // Forgets a control leaving the tree: name, timers, focus, hover.
    void ReapObjects(CControlUI* control);
    // Deletes a removed control now, or after the event being handled.
    void ReleaseControl(CControlUI* control);

    bool AddNotifier(INotifyUI* notifier);
    bool RemoveNotifier(INotifyUI* notifier);
    // Delivers a notification at once to every notifier, in order.
    void SendNotify(CControlUI* control, const std::wstring& type, intptr_t wParam = 0, intptr_t lParam = 0);
    void SendNotify(TNotifyUI& msg);
    // "windowinit", once per window; the tree is laid out first.
    void SendWindowInit();
    bool IsWindowInitSent() const { return m_bWindowInitSent; }

    // Lookup
    CControlUI* FindControl(const std::wstring& name) const;
    CControlUI* FindControl(UiPoint pt);
    // The first control with that name below parent (depth first).
    CControlUI* FindSubControlByName(CControlUI* parent, const std::wstring& name) const;
    std::vector<CControlUI*> FindControlsByName(const std::wstring& name) const;

    // Control timers: "timer" notifications with the id in wParam.
    bool SetTimer(CControlUI* control, unsigned id, unsigned elapseMs);
    // A timer the kit uses for itself (animations): runs the function instead
    // of notifying the window.
    bool SetTimer(CControlUI* control, unsigned id, unsigned elapseMs, std::function<void()> internal);
    bool KillTimer(CControlUI* control, unsigned id);
    void KillTimer(CControlUI* control);
    void RemoveAllTimers();
    bool HasTimer(CControlUI* control, unsigned id) const;
    // The main context the timers run on (the thread-default one at creation).
    GMainContext* GetContext() const { return m_context; }

    // Focus, hover, capture
    CControlUI* GetFocus() const { return m_pFocus; }
    void SetFocus(CControlUI* control);
    // Tab and Shift+Tab: the focus goes to the next (or previous) control
    // that takes the keyboard (a button, a check box, an edit, a combo, a
    // list as a whole, then the controls of the selected row of the list that
    // has the focus) and is shown and enabled, in layout order (see
    // uikit/FocusOrder.h), round to the first (or last). False when the
    // window has no such control.
    bool FocusNext(bool forward);
    // The same among the stops inside scope (scope included), without
    // going round: the arrows along a list row. False at either end.
    bool FocusNextWithin(CControlUI* scope, bool forward);
    // Gives the focus to a control as the keyboard does: with the ring, and
    // scrolled into view.
    void SetKeyboardFocus(CControlUI* control);
    // The focused control, or a container holding it, stops taking the
    // keyboard (hidden, removed): the focus goes back to the list around it,
    // where the keys went before, else to no control.
    void DropFocus(CControlUI* leaving);
    // The ring around the focused control: shown once the keyboard moved
    // the focus, hidden again by a press of the mouse.
    bool IsFocusRingShown() const { return m_bFocusRing; }
    void ShowFocusRing(bool show);
    // Where the ring is drawn for a control (around the part of it that
    // shows); empty without a ring.
    UiRect FocusRingRect() const;
    static constexpr UiColor kFocusRingColor = 0xFF1E6FE8;
    CControlUI* GetHover() const { return m_pEventHover; }
    // Where the pointer was last seen over the window (kNowhere once it left).
    UiPoint GetMousePos() const { return m_ptLastMouse; }
    static constexpr UiPoint kNowhere{-100000, -100000};
    // A hover zone hears MouseEnter when the pointer comes into its
    // rectangle and MouseLeave when it goes out of it, whatever control of
    // the zone lies under it: a bar full of buttons hovers as one. It hears
    // no enter or leave of its own as the control under the pointer.
    void AddHoverZone(CControlUI* control);
    void RemoveHoverZone(CControlUI* control);
    void SetCapture(CControlUI* control) { m_pEventCapture = control; }
    void ReleaseCapture() { m_pEventCapture = nullptr; }
    CControlUI* GetCapture() const { return m_pEventCapture; }

    // Input from the host window (window coordinates). They return true when
    // a control took the event.
    bool MouseMove(UiPoint pt, unsigned keyState = 0);
    bool ButtonDown(UiPoint pt, unsigned keyState = UIKEY_LBUTTON);
    bool ButtonUp(UiPoint pt, unsigned keyState = 0);
    bool DoubleClick(UiPoint pt, unsigned keyState = UIKEY_LBUTTON);
    bool RButtonDown(UiPoint pt, unsigned keyState = UIKEY_RBUTTON);
    bool Wheel(UiPoint pt, bool down, unsigned keyState = 0);
    void MouseLeaveWindow();
    // The control under a pointer that has not moved, after the controls
    // changed under it (a page switched, a control removed or moved): it
    // becomes the hovered one. True when that changed.
    bool RefreshHover();
    bool KeyDown(int key, unsigned keyState = 0);
    bool KeyUp(int key, unsigned keyState = 0);
    bool Char(int ch, unsigned keyState = 0);
    // A click at a point: press then release there.
    void Click(UiPoint pt) { ButtonDown(pt); ButtonUp(pt); }

    // Window attributes from the layout's "Window" element.
    UiSize GetInitSize() const { return m_szInitWindowSize; }
    void SetInitSize(int cx, int cy);
    UiRect GetCaptionRect() const { return m_rcCaption; }
    void SetCaptionRect(const UiRect& rc) { m_rcCaption = rc; }
    UiSize GetRoundCorner() const { return m_szRoundCorner; }
    void SetRoundCorner(int cx, int cy) { m_szRoundCorner = UiSize{cx, cy}; }
    UiRect GetSizeBox() const { return m_rcSizeBox; }
    void SetSizeBox(const UiRect& rc) { m_rcSizeBox = rc; }
    UiSize GetMinInfo() const { return m_szMinWindow; }
    void SetMinInfo(int cx, int cy) { m_szMinWindow = UiSize{cx, cy}; }
    UiSize GetMaxInfo() const { return m_szMaxWindow; }
    void SetMaxInfo(int cx, int cy) { m_szMaxWindow = UiSize{cx, cy}; }
    bool IsLayered() const { return m_bLayered; }
    void SetLayered(bool layered) { m_bLayered = layered; }
    UiRect GetLayeredInset() const { return m_rcLayeredInset; }
    void SetLayeredInset(const UiRect& rc) { m_rcLayeredInset = rc; }
    const std::wstring& GetLayeredImage() const { return m_sLayeredImage; }
    void SetLayeredImage(const std::wstring& image);
    // The client size the tree is laid out in (the window's, or the layout size).
    UiSize GetClientSize() const { return m_szClient; }
    void SetClientSize(int cx, int cy);

    // Default attributes per element class from the layout ("VScrollBar", ...).
    void AddDefaultAttributeList(const std::wstring& controlName, const std::wstring& list);
    std::wstring GetDefaultAttributeList(const std::wstring& controlName) const;

    // Fonts by index, as the layout's <Font> elements list them.
    void AddFont(int id, const std::wstring& family, int size, bool bold, bool underline, bool italic, bool isDefault = false);
    const TFontInfo* GetFont(int index) const;  // falls back to the default font
    const TFontInfo* GetDefaultFont() const;
    UiColor GetDefaultTextColor() const { return m_dwDefaultTextColor; }
    void SetDefaultTextColor(UiColor c) { m_dwDefaultTextColor = c; }
    UiColor GetDefaultDisabledColor() const { return m_dwDefaultDisabledColor; }

    // Images: loaded once from the skin (or, for a path outside it, from disk)
    // and kept until RemoveImage. nullptr when the image cannot be read.
    const TImageInfo* GetImageEx(const std::wstring& path);
    void RemoveImage(const std::wstring& path);
    void RemoveAllImages();

    // Size that text takes in a font within a width (0: one unbounded line).
    UiSize MeasureText(const std::wstring& text, int font, int width, unsigned style) const;

    // Layout and painting
    void NeedUpdate();
    bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
    // Lays the tree out now when something changed since the last layout.
    void UpdateLayout();
    void Invalidate();
    void Invalidate(const UiRect& rc);
    void Render(cairo_t* cr, const UiRect& paintRect);
    // The whole window drawn into a new image surface (caller destroys it).
    cairo_surface_t* RenderToSurface();
    bool SaveToPng(const std::string& fileName);

    // True when anything the kit paints after control, and so above it (a
    // later sibling, a floating bar, a pop-up menu of the layout), shows
    // inside rc. What the control itself holds does not count.
    bool IsPaintedOver(CControlUI* control, const UiRect& rc);

    // Native widgets that sit over a control (edits, web views) follow it.
    void AddNativeControl(CControlUI* control);
    void RemoveNativeControl(CControlUI* control);
    GtkWidget* GetNativeLayer() const { return m_nativeLayer; }
    void SetNativeLayer(GtkWidget* layer);
    // Moves and shows or hides each native widget to match its control.
    void UpdateNativeControls();

    // The accessible objects of the tree (uikit/Accessible.h), made when a
    // screen reader first asks, as children of `top` (null: an object of
    // the tree's own); gone with the window's layer.
    CAccessibleTree* MakeAccessibles(AtkObject* top);
    CAccessibleTree* GetAccessibles() const { return m_pAccessibles.get(); }
    void AccessibleChanged(CControlUI* control, UiAccessChange change) {
        if (m_pAccessibles) m_pAccessibles->Changed(control, change);
    }
    // What the window is called to assistive technology (the layout's
    // "accessible-name"), every window's title being the product's.
    const std::wstring& GetAccessibleName() const { return m_sAccessibleName; }
    void SetAccessibleName(const std::wstring& name) { m_sAccessibleName = name; }

    // Nesting of event handling: removal during it defers deletion.
    struct DispatchScope {
        explicit DispatchScope(CPaintManagerUI* pm);
        ~DispatchScope();
        CPaintManagerUI* m_pm;
    };

private:
    friend class CControlUI;
    friend class CContainerUI;
    void RegisterName(CControlUI* control);
    void UnregisterName(CControlUI* control);
    // Counts a container whose children are still to be built, or stops.
    void FilePending(CControlUI* control);
    void UnfilePending(CControlUI* control);
    bool DeliverMouse(UiEventType type, UiPoint pt, unsigned keyState, intptr_t wParam = 0);
    bool SendKeyEvent(UiEventType type, int key, unsigned keyState);
    void SetHover(CControlUI* control, UiPoint pt, unsigned keyState);
    bool IsHoverZone(const CControlUI* control) const;
    // Tells each hover zone whose side of its edge the pointer crossed.
    void TrackHoverZones(UiPoint pt, unsigned keyState);
    void FlushDelayedCleanup();
    static gboolean OnTimer(gpointer data);

    CWindowWnd* m_pWindow = nullptr;
    CControlUI* m_pRoot = nullptr;
    std::vector<INotifyUI*> m_notifiers;
    // Controls by name (the key of the name's atom), in the order they
    // joined: every row of a list brings the same names. The controls of a
    // name are linked through themselves, so joining and leaving cost the
    // same however many share it, and a control costs no entry of its own.
    struct NameChain {
        CControlUI* first = nullptr;
        CControlUI* last = nullptr;
    };
    std::unordered_map<const void*, NameChain> m_names;
    // Containers of this tree whose children are still to be built.
    int m_nPending = 0;
    bool m_bWindowInitSent = false;

    struct TimerInfo;
    std::vector<std::unique_ptr<TimerInfo>> m_timers;
    GMainContext* m_context = nullptr;

    CControlUI* m_pFocus = nullptr;
    bool m_bFocusRing = false;
    CControlUI* m_pEventHover = nullptr;
    CControlUI* m_pEventClick = nullptr;
    CControlUI* m_pEventCapture = nullptr;
    struct HoverZone {
        CControlUI* control;
        bool inside;  // the pointer was last seen inside it
    };
    std::vector<HoverZone> m_hoverZones;
    UiPoint m_ptLastMouse = kNowhere;

    UiSize m_szInitWindowSize;
    UiSize m_szClient;
    UiRect m_rcCaption;
    UiSize m_szRoundCorner;
    UiRect m_rcSizeBox;
    UiSize m_szMinWindow;
    UiSize m_szMaxWindow;
    bool m_bLayered = false;
    UiRect m_rcLayeredInset;
    std::wstring m_sLayeredImage;

    std::map<std::wstring, std::wstring> m_defaultAttrs;
    std::map<int, TFontInfo> m_fonts;
    int m_defaultFontId = -1;
    mutable TFontInfo m_fallbackFont;
    UiColor m_dwDefaultTextColor = 0xFF000000;
    UiColor m_dwDefaultDisabledColor = 0xFFA7A6AA;

    std::map<std::wstring, std::unique_ptr<TImageInfo>> m_images;

    bool m_bUpdateNeeded = false;
    bool m_bInLayout = false;
    std::vector<CControlUI*> m_nativeControls;
    GtkWidget* m_nativeLayer = nullptr;

    int m_dispatchDepth = 0;
    std::vector<CControlUI*> m_delayedCleanup;

    std::unique_ptr<CAccessibleTree> m_pAccessibles;
    std::wstring m_sAccessibleName;
};
