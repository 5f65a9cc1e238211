/*
 * Backs each kit window with an undecorated GTK toplevel that holds one drawing layer, and passes
 * what GTK reports there to the paint manager, which works in unscaled layout pixels. Create
 * builds the widgets, connects the signals and applies the layout's size; ShowWindow and ShowModal
 * run the init handler before the window appears. Pointer positions are divided by m_scale on the
 * way in, sizes and invalid areas multiplied by it on the way out. Close destroys a modeless
 * window at once, but for a modal one it ends the loop and leaves the destruction to ShowModal. As
 * handlers may close the window they run in, code that goes on after them tests m_window again.
 * Without a compositor, a layered window gets a picture of its owners and a shape in place of
 * transparency.
 */
#include "uikit/Window.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include "platform/Bytes.h"
#include "uikit/Accessible.h"
#include "uikit/Control.h"
#include "uikit/Image.h"
#include "uikit/Label.h"
#include "uikit/PaintManager.h"
#include "uikit/Render.h"

namespace {

// Stays set until ResetQuit: a ShowModal entered in the meantime skips its loop and returns at
// once.
bool g_quitting = false;
std::vector<GMainLoop*> g_loops;  // running modal loops, innermost last

// GDK gives the state as it was just before the event, so the release of the left button still
// arrives with UIKEY_LBUTTON set, and its press without it.
unsigned KeyStateFromGdk(unsigned state) {
    unsigned s = 0;
    if (state & GDK_SHIFT_MASK) s |= UIKEY_SHIFT;
    if (state & GDK_CONTROL_MASK) s |= UIKEY_CONTROL;
    if (state & GDK_MOD1_MASK) s |= UIKEY_ALT;
    if (state & GDK_BUTTON1_MASK) s |= UIKEY_LBUTTON;
    if (state & GDK_BUTTON2_MASK) s |= UIKEY_MBUTTON;
    if (state & GDK_BUTTON3_MASK) s |= UIKEY_RBUTTON;
    return s;
}

} // namespace

namespace uikit {

// GTK is tried once and the first result is kept, so a later call with other arguments changes
// nothing. The backend has to be chosen before gtk_init_check, which opens the display.
bool InitKit(int* argc, char*** argv) {
    static bool done = false;
    static bool ok = false;
    if (done) return ok;
    done = true;
    gdk_set_allowed_backends("x11");
    ok = gtk_init_check(argc, argv);
    return ok;
}

bool HasDisplay() { return InitKit() && gdk_display_get_default() != nullptr; }

// Nested loops unwind from the innermost outwards, each ShowModal cleaning up after its own. The
// windows are not marked closed by this, which is how ShowModal knows to return 0.
void QuitAllLoops() {
    g_quitting = true;
    for (GMainLoop* loop : g_loops) g_main_loop_quit(loop);
}

bool IsQuitting() { return g_quitting; }
void ResetQuit() { g_quitting = false; }

// Gives 0 for a key without a code here; OnKeyPressThunk leaves such keys to GTK, so an entry
// still receives them.
int KeyCodeFromGdk(unsigned keyval) {
    switch (keyval) {
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: case GDK_KEY_ISO_Enter: return VK_RETURN;
    case GDK_KEY_Escape: return VK_ESCAPE;
    case GDK_KEY_Tab: case GDK_KEY_ISO_Left_Tab: return VK_TAB;
    case GDK_KEY_BackSpace: return VK_BACK;
    case GDK_KEY_space: return VK_SPACE;
    case GDK_KEY_Delete: case GDK_KEY_KP_Delete: return VK_DELETE;
    case GDK_KEY_Menu: return VK_APPS;
    case GDK_KEY_Left: case GDK_KEY_KP_Left: return VK_LEFT;
    case GDK_KEY_Right: case GDK_KEY_KP_Right: return VK_RIGHT;
    case GDK_KEY_Up: case GDK_KEY_KP_Up: return VK_UP;
    case GDK_KEY_Down: case GDK_KEY_KP_Down: return VK_DOWN;
    case GDK_KEY_Home: return VK_HOME;
    case GDK_KEY_End: return VK_END;
    case GDK_KEY_Page_Up: return VK_PRIOR;
    case GDK_KEY_Page_Down: return VK_NEXT;
    case GDK_KEY_Shift_L: case GDK_KEY_Shift_R: return VK_SHIFT;
    case GDK_KEY_Control_L: case GDK_KEY_Control_R: return VK_CONTROL;
    case GDK_KEY_Alt_L: case GDK_KEY_Alt_R: return VK_MENU;
    default: break;
    }
    // The key values of each range follow one another, so the distance from its first key carries
    // over: F5 gives VK_F1 + 4.
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) return VK_F1 + static_cast<int>(keyval - GDK_KEY_F1);
    // Both cases give the capital's code, 'c' and 'C' alike 'A' + 2; whether Shift was held is
    // told by the key state alone.
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + static_cast<int>(keyval - GDK_KEY_a);
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 'A' + static_cast<int>(keyval - GDK_KEY_A);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + static_cast<int>(keyval - GDK_KEY_0);
    return 0;
}

// Lays a real GTK widget over the place of the control it belongs to. rc comes in layout pixels,
// is cut to what the control's parents leave visible and is then turned into window pixels.
// Without a manager, a layer or a widget nothing happens.
void PlaceNativeWidget(CControlUI* owner, GtkWidget* widget, UiRect rc, bool show) {
    CPaintManagerUI* pm = owner->GetManager();
    GtkWidget* layer = pm ? pm->GetNativeLayer() : nullptr;
    if (!layer || !widget) return;
    // Only the part not clipped by scrolling containers above is shown.
    for (CControlUI* p = owner->GetParent(); p && show; p = p->GetParent()) {
        // The widget is made smaller rather than masked: a control from 100 to 200 in a container
        // that ends at 160 gets a widget from 100 to 160. Once nothing is left, the walk up the
        // parents stops.
        rc = rc.Intersect(p->GetPos());
        if (rc.IsEmpty()) show = false;
    }
    // A native widget lies above all the kit paints: while the kit paints
    // something over its place, it steps aside and the control is drawn by
    // the kit in its turn, under what covers it.
    if (show && pm->IsPaintedOver(owner, rc)) show = false;
    // The layer holds the window's pixels; the layout may be drawn scaled.
    if (CWindowWnd* wnd = pm->GetPaintWindow()) rc = wnd->ToScreen(rc);
    // A widget can be put into a container once; after that it is moved.
    if (gtk_widget_get_parent(widget) != layer) {
        if (!show) return;  // not placed until it is first shown
        gtk_layout_put(GTK_LAYOUT(layer), widget, rc.left, rc.top);
    } else {
        gtk_layout_move(GTK_LAYOUT(layer), widget, rc.left, rc.top);
    }
    // A rectangle clipped away may have no width or a negative one, and GTK reads -1 as no request
    // at all, hence at least one pixel.
    gtk_widget_set_size_request(widget, std::max(1, rc.Width()), std::max(1, rc.Height()));
    bool shown = show && !rc.IsEmpty();
    // Read before the widget is shown below, since only a change from hidden to shown calls for
    // the extra layout pass.
    bool wasShown = gtk_widget_get_visible(widget);
    if (shown) gtk_widget_show(widget);
    else gtk_widget_hide(widget);
    // A widget placed or shown while the window is being laid out or drawn
    // (a page of a tab layout shown by a click) is not given its size by
    // that pass; the layer is laid out once more on the next turn of the loop.
    if (shown && !wasShown && !g_object_get_data(G_OBJECT(layer), "uikit-relayout")) {
        // Marks a pass as pending, so several widgets shown in one go share it; the idle callback
        // takes the mark off before it queues the resize.
        g_object_set_data(G_OBJECT(layer), "uikit-relayout", layer);
        // The source holds a reference to the layer, given back when the source is removed, so the
        // window may close before the callback runs.
        g_idle_add_full(
            G_PRIORITY_HIGH_IDLE,
            [](gpointer data) -> gboolean {
                auto* l = GTK_WIDGET(data);
                g_object_set_data(G_OBJECT(l), "uikit-relayout", nullptr);
                gtk_widget_queue_resize(l);
                return G_SOURCE_REMOVE;
            },
            g_object_ref(layer), g_object_unref);
    }
}

} // namespace uikit

// What a timer's callback needs to reach its window. The GLib source owns the record and deletes
// it when the source goes; m_timers merely points to it.
struct CWindowWnd::WindowTimer {
    CWindowWnd* wnd;
    unsigned id;
    guint source;
};

CWindowWnd::CWindowWnd() = default;

// KillTimer takes its entry out of m_timers, which is what ends the loop. The timers must go
// before the object does, because their records point back to it.
CWindowWnd::~CWindowWnd() {
    while (!m_timers.empty()) KillTimer(m_timers.begin()->first);
    if (m_loop) {
        g_main_loop_quit(m_loop);
    }
    DestroyNative();
}

// Works before and after Create: a manager attached early gets the layer at the end of Create, a
// later one gets it here. The manager that is replaced loses the layer first, and null detaches
// without a successor.
void CWindowWnd::AttachPaintManager(CPaintManagerUI* pm) {
    if (m_pm && m_pm != pm && m_layer) m_pm->SetNativeLayer(nullptr);
    m_pm = pm;
    if (m_pm && m_layer) m_pm->SetNativeLayer(m_layer);
}

// A second call returns the window that exists, and without a display the result is null. The two
// numbers after the title are not used. Signals are connected before OnCreate runs, and the
// layout's size is read after it, so a paint manager attached in OnCreate still decides the
// window's size.
GtkWidget* CWindowWnd::Create(CWindowWnd* owner, const std::wstring& title, uint32_t, uint32_t, int x, int y, int cx,
                              int cy) {
    if (m_window || !uikit::HasDisplay()) return m_window;
    m_owner = owner;
    m_closed = false;
    m_window = uikit::NewToplevel();
    // This reference keeps the widget's memory valid through gtk_widget_destroy in DestroyNative,
    // which releases it afterwards.
    g_object_ref_sink(m_window);
    gtk_window_set_title(GTK_WINDOW(m_window), uikit::Utf8(title).c_str());
    gtk_window_set_decorated(GTK_WINDOW(m_window), FALSE);
    // Keeps GTK from painting the theme's background, which would fill the transparent parts.
    gtk_widget_set_app_paintable(m_window, TRUE);
    GdkScreen* screen = gtk_widget_get_screen(m_window);
    // The visual has to be set before the window is realized. Where the screen has none with
    // alpha, the default one stays.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(m_window, rgba);
    if (owner && owner->m_window) gtk_window_set_transient_for(GTK_WINDOW(m_window), GTK_WINDOW(owner->m_window));

    m_layer = uikit::NewDrawingLayer(this);
    gtk_widget_set_app_paintable(m_layer, TRUE);
    // Lets the layer hold the keyboard while a drawn control has the kit's focus; otherwise it
    // would stay in the last entry.
    gtk_widget_set_can_focus(m_layer, TRUE);
    gtk_widget_add_events(m_layer, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                       GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_LEAVE_NOTIFY_MASK |
                                       GDK_ENTER_NOTIFY_MASK);
    gtk_container_add(GTK_CONTAINER(m_window), m_layer);
    gtk_widget_show(m_layer);

    g_signal_connect(m_layer, "draw", G_CALLBACK(OnDrawThunk), this);
    g_signal_connect(m_layer, "button-press-event", G_CALLBACK(OnButtonPressThunk), this);
    g_signal_connect(m_layer, "button-release-event", G_CALLBACK(OnButtonReleaseThunk), this);
    g_signal_connect(m_layer, "motion-notify-event", G_CALLBACK(OnMotionThunk), this);
    g_signal_connect(m_layer, "scroll-event", G_CALLBACK(OnScrollThunk), this);
    g_signal_connect(m_layer, "leave-notify-event", G_CALLBACK(OnLeaveThunk), this);
    g_signal_connect(m_layer, "size-allocate", G_CALLBACK(OnSizeAllocateThunk), this);
    g_signal_connect(m_window, "key-press-event", G_CALLBACK(OnKeyPressThunk), this);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(OnDeleteThunk), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(OnWindowStateThunk), this);
    g_signal_connect(m_window, "configure-event", G_CALLBACK(OnConfigureThunk), this);
    g_signal_connect(m_window, "map", G_CALLBACK(OnMapThunk), this);
    g_signal_connect(screen, "composited-changed", G_CALLBACK(OnCompositedChangedThunk), this);

    // A size of 0 gives a rectangle of one pixel until ApplyLayoutGeometry puts the layout's size
    // in, and the position 0,0 leaves the placing to the window manager.
    m_rcWindow = UiRect{x, y, x + std::max(1, cx), y + std::max(1, cy)};
    if (cx > 0 && cy > 0) gtk_window_set_default_size(GTK_WINDOW(m_window), cx, cy);
    if (x != 0 || y != 0) gtk_window_move(GTK_WINDOW(m_window), x, y);

    // The paint manager has to be attached by the end of this call: ApplyLayoutGeometry does
    // nothing without one.
    OnCreate();
    ApplyLayoutGeometry();
    if (m_pm) m_pm->SetNativeLayer(m_layer);
    return m_window;
}

// Finds the factor at which a layout fits the work area. It starts from 1, or from the owner's
// factor, and can only go down, so layouts are not enlarged. A layout of 1200 x 900 on a work area
// of 1920 x 720 gets min(1, 1.6, 0.8) = 0.8; a small dialog it owns gets 0.8 too, although it
// would fit unscaled.
double CWindowWnd::FitScale(UiSize size) const {
    if (size.cx <= 0 || size.cy <= 0) return 1.0;
    // Dialogs open over their owner: they shrink with it.
    const bool owned = m_owner && m_owner->m_window;
    const UiRect work = owned ? m_owner->GetWorkArea() : GetWorkArea();
    double scale = owned ? m_owner->m_scale : 1.0;
    if (work.Width() > 0 && work.Height() > 0)
        scale = std::min({scale, double(work.Width()) / size.cx, double(work.Height()) / size.cy});
    return scale;
}

UiSize CWindowWnd::ToScreen(UiSize size) const {
    return UiSize{int(std::lround(size.cx * m_scale)), int(std::lround(size.cy * m_scale))};
}

// Rounds outwards, unlike the size version, so that each pixel the rectangle touches is covered:
// at 0.8 the span 3 to 8 is 2.4 to 6.4 and becomes 2 to 7. A repaint area rounded to the nearest
// pixel could leave a stale edge.
UiRect CWindowWnd::ToScreen(const UiRect& rc) const {
    if (m_scale == 1.0) return rc;
    return UiRect{int(std::floor(rc.left * m_scale)), int(std::floor(rc.top * m_scale)),
                  int(std::ceil(rc.right * m_scale)), int(std::ceil(rc.bottom * m_scale))};
}

// The way back for pointer positions: at 0.8 the pixel 7 lies at 8.75 and belongs to layout pixel
// 8. floor also keeps positions left of or above the window negative, where a plain cast would
// turn -0.5 into 0.
UiPoint CWindowWnd::ToLayout(double x, double y) const {
    return UiPoint{int(std::floor(x / m_scale)), int(std::floor(y / m_scale))};
}

// Chooses m_scale and sizes the window from the loaded layout. The scale comes first because each
// conversion below depends on it.
void CWindowWnd::ApplyLayoutGeometry() {
    if (!m_pm || !m_window) return;
    const UiSize size = m_pm->GetInitSize();
    m_scale = FitScale(size);
    if (size.cx > 0 && size.cy > 0) {
        const UiSize shown = ToScreen(size);
        gtk_window_set_default_size(GTK_WINDOW(m_window), shown.cx, shown.cy);
        gtk_window_resize(GTK_WINDOW(m_window), shown.cx, shown.cy);
        // Entered here without waiting for GTK, whose configure event comes later; CenterWindow
        // may need the size before that.
        m_rcWindow.right = m_rcWindow.left + shown.cx;
        m_rcWindow.bottom = m_rcWindow.top + shown.cy;
        // The manager gets the unscaled size, since it lays out and hit-tests in layout pixels.
        m_pm->SetClientSize(size.cx, size.cy);
    }
    GdkGeometry geom{};
    int hints = 0;
    UiSize mn = m_pm->GetMinInfo(), mx = m_pm->GetMaxInfo();
    UiRect box = m_pm->GetSizeBox();
    bool resizable = !box.IsNull();
    if (!resizable && size.cx > 0 && size.cy > 0) {
        // Without a size box the window keeps the layout's size.
        mn = size;
        mx = size;
    }
    // The limits are held against the real window, so they are scaled with the same rounding as
    // its size. For a fixed window, minimum and maximum thus equal the size just set.
    mn = ToScreen(mn);
    mx = ToScreen(mx);
    // One side is enough for a minimum, the other then being 0. A maximum needs both, because a
    // side left at 0 would itself be a limit.
    if (mn.cx > 0 || mn.cy > 0) {
        geom.min_width = mn.cx;
        geom.min_height = mn.cy;
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (mx.cx > 0 && mx.cy > 0) {
        geom.max_width = mx.cx;
        geom.max_height = mx.cy;
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints) gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &geom, static_cast<GdkWindowHints>(hints));
}

// The init handler runs while the window is still hidden, so what it changes is there at the first
// drawing. With takeFocus false the window appears without being activated, though a later click
// can still give it the keyboard.
void CWindowWnd::ShowWindow(bool show, bool takeFocus) {
    if (!m_window) return;
    if (show) {
        if (m_pm) m_pm->SendWindowInit();
        if (!m_window) return;  // closed by its init handler
        gtk_window_set_focus_on_map(GTK_WINDOW(m_window), takeFocus);
        gtk_window_set_accept_focus(GTK_WINDOW(m_window), TRUE);
        gtk_widget_show(m_window);
        if (takeFocus) gtk_window_present(GTK_WINDOW(m_window));
    } else {
        gtk_widget_hide(m_window);
    }
}

// Holds the owner, runs a nested main loop until Close or QuitAllLoops, frees the owner, destroys
// the widgets and returns the code given to Close. Create has to come first; without a window the
// result is 0.
int CWindowWnd::ShowModal(bool show, bool takeFocus) {
    if (!m_window) return 0;
    CWindowWnd* owner = m_owner;
    // An owner already held by another dialog (a box opened while a wait
    // window runs) stays held, and behind that dialog, when this one ends.
    const bool ownerWasFree = owner && owner->m_layer && gtk_widget_get_sensitive(owner->m_layer);
    // Holding the owner takes the keyboard from its entry: it goes back there
    // afterwards, or the user's next keys would reach no field.
    GtkWidget* ownerFocus = ownerWasFree && owner->m_window ? gtk_window_get_focus(GTK_WINDOW(owner->m_window)) : nullptr;
    // GLib's weak pointer takes the address of a gpointer.
    if (ownerFocus) g_object_add_weak_pointer(G_OBJECT(ownerFocus), reinterpret_cast<gpointer*>(&ownerFocus));
    // GTK delivers no input to an insensitive layer, so the owner's handlers cannot be started by
    // the user while the nested loop runs.
    if (ownerWasFree) gtk_widget_set_sensitive(owner->m_layer, FALSE);
    gtk_window_set_modal(GTK_WINDOW(m_window), TRUE);

    // The loop runs on the same context to which SetTimer attaches its sources, so timers go on
    // during the dialog. The loop takes its own reference to the context.
    GMainContext* ctx = g_main_context_ref_thread_default();
    m_loop = g_main_loop_new(ctx, FALSE);
    g_main_context_unref(ctx);
    GMainLoop* loop = m_loop;
    // Loop and list entry must exist before the init handler runs: a Close from there then takes
    // the modal path and leaves the widgets to this method, and a program-wide quit finds the
    // loop.
    g_loops.push_back(loop);

    if (show) ShowWindow(true, takeFocus);
    else if (m_pm) m_pm->SendWindowInit();  // hidden, but initialised all the same
    // A quit given before the loop runs would be lost, as g_main_loop_run marks the loop as
    // running again. A window closed by its init handler, or a quit under way, therefore has to be
    // noticed here.
    if (!m_closed && !g_quitting && m_window) g_main_loop_run(loop);

    // Taken off the list before the last reference goes, so QuitAllLoops cannot reach a freed
    // loop.
    g_loops.erase(std::remove(g_loops.begin(), g_loops.end(), loop), g_loops.end());
    g_main_loop_unref(loop);
    m_loop = nullptr;
    // The layer is tested again because the owner may have been closed while the loop ran.
    if (ownerWasFree && owner->m_layer) {
        // Has to come before RestoreFocus, which refuses a widget that is insensitive, as all
        // children of a held layer are.
        gtk_widget_set_sensitive(owner->m_layer, TRUE);
        if (owner->m_window && gtk_widget_get_visible(owner->m_window)) gtk_window_present(GTK_WINDOW(owner->m_window));
        owner->RestoreFocus(ownerFocus);
    }
    // GLib's weak pointer takes the address of a gpointer.
    if (ownerFocus) g_object_remove_weak_pointer(G_OBJECT(ownerFocus), reinterpret_cast<gpointer*>(&ownerFocus));
    // Copied first: no member is read after OnFinalMessage.
    int code = m_closeCode;
    if (!m_closed) code = 0;  // the loop ended by a program-wide quit
    DestroyNative();
    OnFinalMessage();
    return code;
}

// Gives the keyboard back only if nothing else has it by now. The weak pointer in ShowModal covers
// a widget that was destroyed; the tests here cover one that was hidden, disabled or moved out of
// this layer during the dialog.
void CWindowWnd::RestoreFocus(GtkWidget* focus) {
    if (!focus || !m_window || !m_layer || gtk_window_get_focus(GTK_WINDOW(m_window)) ||
        !gtk_widget_is_ancestor(focus, m_layer) || !gtk_widget_is_visible(focus) || !gtk_widget_is_sensitive(focus))
        return;
    // An edit's entry only while the edit still holds the kit's focus.
    auto* control = static_cast<CControlUI*>(g_object_get_data(G_OBJECT(focus), "uikit-control"));
    if (control && (!m_pm || m_pm->GetFocus() != control)) return;
    // Where the caret was, without selecting the text as a new focus would.
    if (GTK_IS_ENTRY(focus)) gtk_entry_grab_focus_without_selecting(GTK_ENTRY(focus));
    else gtk_widget_grab_focus(focus);
}

// The first call counts, and later codes are ignored. The flag is set before anything else, so a
// handler that calls Close again on the way returns at once. A modal window disappears
// immediately, but its widgets live until the loop has unwound into ShowModal.
void CWindowWnd::Close(int code) {
    if (m_closed) return;
    m_closed = true;
    m_closeCode = code;
    if (m_window) gtk_widget_hide(m_window);
    if (m_loop) {
        g_main_loop_quit(m_loop);
    } else {
        DestroyNative();
        OnFinalMessage();
    }
}

// Can be called repeatedly, as after ShowModal by the destructor; the later calls find no window.
// The hover check is a source of its own and is removed before that test, since it would otherwise
// run with a pointer to a window that is gone.
void CWindowWnd::DestroyNative() {
    if (m_hoverCheck) g_source_remove(m_hoverCheck);
    m_hoverCheck = 0;
    if (!m_window) return;
    if (m_pm) m_pm->SetNativeLayer(nullptr);
    DropBackdrop();
    if (m_shape) cairo_region_destroy(m_shape);
    m_shape = nullptr;
    GtkWidget* w = m_window;
    // Both fields are cleared before the widget is destroyed, so code reached from the destruction
    // finds no window and returns.
    m_window = nullptr;
    m_layer = nullptr;
    g_signal_handlers_disconnect_by_data(w, this);
    // The screen outlives the window: a handler left on it would be called with a dangling pointer
    // at the next compositor change.
    g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(w), this);
    gtk_widget_destroy(w);
    g_object_unref(w);
}

std::wstring CWindowWnd::GetAccessibleName() const { return m_pm ? m_pm->GetAccessibleName() : std::wstring(); }

bool CWindowWnd::IsVisible() const { return m_window && gtk_widget_get_visible(m_window); }

// Screen pixels. The rectangle takes on a requested place or size at once and is corrected by the
// next configure event.
UiRect CWindowWnd::GetWindowRect() const { return m_rcWindow; }

// With a paint manager the result is in layout pixels, so it differs from the window's rectangle
// once scaled: a layout of 1000 x 900 at 0.8 is reported as such here, while the window measures
// 800 x 720.
UiRect CWindowWnd::GetClientRect() const {
    if (m_pm && m_window) return UiRect{0, 0, m_pm->GetClientSize().cx, m_pm->GetClientSize().cy};
    return UiRect{0, 0, m_rcWindow.Width(), m_rcWindow.Height()};
}

namespace {

// A window has no GdkWindow until it is realized, so before that the primary monitor is taken. As
// a display need not name a primary one, the first monitor comes last.
GdkMonitor* MonitorOf(GtkWidget* window) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return nullptr;
    GdkMonitor* mon = nullptr;
    if (window && gtk_widget_get_window(window))
        mon = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(window));
    if (!mon) mon = gdk_display_get_primary_monitor(display);
    if (!mon) mon = gdk_display_get_monitor(display, 0);
    return mon;
}

} // namespace

// The monitor without panels and docks, in screen pixels. With no monitor to ask, a fixed size
// stands in, so callers that divide by it or centre in it need no special case.
UiRect CWindowWnd::GetWorkArea() const {
    GdkMonitor* mon = MonitorOf(m_window);
    if (!mon) return UiRect{0, 0, 1920, 1080};
    GdkRectangle r;
    gdk_monitor_get_workarea(mon, &r);
    return UiRect{r.x, r.y, r.x + r.width, r.y + r.height};
}

UiRect CWindowWnd::GetMonitorRect() const {
    GdkMonitor* mon = MonitorOf(m_window);
    if (!mon) return UiRect{0, 0, 1920, 1080};
    GdkRectangle r;
    gdk_monitor_get_geometry(mon, &r);
    return UiRect{r.x, r.y, r.x + r.width, r.y + r.height};
}

// Centres over the owner, or in the work area when the owner is hidden or minimised; GTK still
// calls an iconified window visible, hence the separate question. An owner from 100 to 900 and a
// window 400 wide give x = 100 + (800 - 400) / 2 = 300. A window wider than the area sticks out
// equally on both sides.
void CWindowWnd::CenterWindow() {
    if (!m_window) return;
    UiRect me = GetWindowRect();
    UiRect area;
    if (m_owner && m_owner->m_window && gtk_widget_get_visible(m_owner->m_window) && !m_owner->IsMinimized())
        area = m_owner->GetWindowRect();
    else
        area = GetWorkArea();
    int x = area.left + (area.Width() - me.Width()) / 2;
    int y = area.top + (area.Height() - me.Height()) / 2;
    MoveWindow(x, y);
}

// The rectangle changes together with the request, so a resize or centring that follows directly
// builds on the new place.
void CWindowWnd::MoveWindow(int x, int y) {
    if (!m_window) return;
    int w = m_rcWindow.Width(), h = m_rcWindow.Height();
    m_rcWindow = UiRect{x, y, x + w, y + h};
    gtk_window_move(GTK_WINDOW(m_window), x, y);
}

// Takes layout pixels and scales them for GTK, while the manager gets them as they are. m_scale is
// not chosen anew, so a size larger than the layout's own is not fitted to the screen here.
void CWindowWnd::ResizeClient(int cx, int cy) {
    if (!m_window || cx <= 0 || cy <= 0) return;
    const UiSize shown = ToScreen(UiSize{cx, cy});
    m_rcWindow.right = m_rcWindow.left + shown.cx;
    m_rcWindow.bottom = m_rcWindow.top + shown.cy;
    gtk_window_resize(GTK_WINDOW(m_window), shown.cx, shown.cy);
    if (m_pm) m_pm->SetClientSize(cx, cy);
}

// x and y are screen pixels, cx and cy layout pixels. With a size of 0 the window is just moved,
// because ResizeClient returns early.
void CWindowWnd::SetWindowPos(int x, int y, int cx, int cy) {
    ResizeClient(cx, cy);
    MoveWindow(x, y);
}

void CWindowWnd::Minimize() {
    if (m_window) gtk_window_iconify(GTK_WINDOW(m_window));
}

// This is a request to the window manager; m_maximized changes when the window-state event reports
// the result.
void CWindowWnd::Maximize() {
    if (m_window) gtk_window_maximize(GTK_WINDOW(m_window));
}

// Undoes both states, so a window that was maximised before it was minimised comes back at its
// normal size.
void CWindowWnd::Restore() {
    if (!m_window) return;
    gtk_window_deiconify(GTK_WINDOW(m_window));
    gtk_window_unmaximize(GTK_WINDOW(m_window));
}

// Shows a hidden window too, but unlike ShowWindow without running the init handler.
void CWindowWnd::BringToFront() {
    if (!m_window) return;
    gtk_widget_show(m_window);
    gtk_window_deiconify(GTK_WINDOW(m_window));
    gtk_window_present(GTK_WINDOW(m_window));
}

void CWindowWnd::SetTitle(const std::wstring& title) {
    if (m_window) gtk_window_set_title(GTK_WINDOW(m_window), uikit::Utf8(title).c_str());
}

std::wstring CWindowWnd::GetTitle() const {
    const char* title = m_window ? gtk_window_get_title(GTK_WINDOW(m_window)) : nullptr;
    return title ? uikit::Wide(title) : std::wstring();
}

// The loader recognises the image format from the bytes. If they cannot be read or decoded, the
// icon stays as it was.
void CWindowWnd::SetIcon(const std::wstring& imagePath) {
    if (!m_window) return;
    std::string bytes;
    if (!uikit::ReadImageBytes(imagePath, bytes)) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, platform::AsBytes(bytes.data()), bytes.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        // The pixbuf belongs to the loader; the window takes its own reference, so the loader can
        // be released below.
        if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(GTK_WINDOW(m_window), pb);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
}

// Repeats until KillTimer. A handler may kill its own timer: GLib ignores the returned value of a
// destroyed source, and the record is not read after the call.
int CWindowWnd::OnWindowTimer(void* data) {
    auto* t = static_cast<WindowTimer*>(data);
    t->wnd->OnTimer(t->id);
    return G_SOURCE_CONTINUE;
}

// Setting an id that is already running restarts it with the new interval. An interval of 0 is
// raised to 1 ms, as it would be due again on each turn of the loop.
void CWindowWnd::SetTimer(unsigned id, unsigned elapseMs) {
    KillTimer(id);
    auto* t = new WindowTimer{this, id, 0};
    GSource* src = g_timeout_source_new(std::max(1u, elapseMs));
    // A GLib source callback of another signature.
    g_source_set_callback(src, reinterpret_cast<GSourceFunc>(&CWindowWnd::OnWindowTimer), t,
                          [](gpointer p) { delete static_cast<WindowTimer*>(p); });
    // KillTimer looks the source up in the calling thread's default context, so a timer has to be
    // killed on the thread that set it.
    GMainContext* ctx = g_main_context_ref_thread_default();
    t->source = g_source_attach(src, ctx);
    g_main_context_unref(ctx);
    // The context holds its own reference once the source is attached.
    g_source_unref(src);
    m_timers[id] = t;
}

// Unknown ids are ignored, which lets SetTimer call this without asking first.
void CWindowWnd::KillTimer(unsigned id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end()) return;
    // Read before the source is destroyed, as the record may be freed with it.
    guint source = it->second->source;
    m_timers.erase(it);
    // Destroying the source frees its record (after a running callback).
    GMainContext* ctx = g_main_context_ref_thread_default();
    if (GSource* src = g_main_context_find_source_by_id(ctx, source)) g_source_destroy(src);
    g_main_context_unref(ctx);
}

// Takes layout pixels. The conversion rounds outwards, so the pixels at a scaled control's rim are
// repainted with it.
void CWindowWnd::InvalidateRect(const UiRect& rc) {
    if (!m_layer) return;
    if (rc.IsEmpty()) return;
    const UiRect shown = ToScreen(rc);
    gtk_widget_queue_draw_area(m_layer, shown.left, shown.top, shown.Width(), shown.Height());
}

// The parents count as well: a plain label inside a button belongs to something that takes input,
// so pressing it must not drag the window.
bool CWindowWnd::ControlTakesNoInput(CControlUI* control) const {
    for (CControlUI* c = control; c; c = c->GetParent())
        if (c->GetControlFlags() & (UIFLAG_TABSTOP | UIFLAG_SETCURSOR)) return false;
    return true;
}

// Tells whether a point drags the window. left, top and bottom of the caption rectangle are
// positions, but right is the distance from the right edge: with a client 700 wide and right = 40,
// the band ends before x = 660. Inside the band the control under the point decides by the given
// rule, and a spot without a control is client area.
int CWindowWnd::CaptionHitTest(UiPoint pt, CaptionRule rule) const {
    if (!m_pm) return HTCLIENT;
    UiSize client = m_pm->GetClientSize();
    UiRect band = m_pm->GetCaptionRect();
    bool inBand = pt.x >= band.left && pt.x < client.cx - band.right && pt.y >= band.top && pt.y < band.bottom;
    if (!inBand) return HTCLIENT;
    CControlUI* c = m_pm->FindControl(pt);
    if (!c) return HTCLIENT;
    std::wstring cls = c->GetClass();
    // The first two rules compare the exact class name, so a control that reports a name of its
    // own counts as caption even if it behaves like a button.
    switch (rule) {
    case CaptionRule::ButtonIsClient:
        return cls == L"Button" ? HTCLIENT : HTCAPTION;
    case CaptionRule::ButtonOrOptionIsClient:
        return cls == L"Button" || cls == L"Option" ? HTCLIENT : HTCAPTION;
    case CaptionRule::InputFlagsAreClient:
        return ControlTakesNoInput(c) ? HTCAPTION : HTCLIENT;
    }
    return HTCLIENT;
}

// The size box holds the widths of the four margins, not a rectangle. Top and bottom are tested
// first and ask for the side as well, which yields the corners: with margins of 4, the point 2,1
// is the top left corner. A maximised window has no sizing edges.
int CWindowWnd::SizeBoxHitTest(UiPoint pt) const {
    if (!m_pm || m_maximized) return HTNOWHERE;
    UiRect box = m_pm->GetSizeBox();
    if (box.IsNull()) return HTNOWHERE;
    UiSize client = m_pm->GetClientSize();
    bool left = pt.x < box.left, right = pt.x > client.cx - box.right;
    if (pt.y < box.top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    if (pt.y > client.cy - box.bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    return HTNOWHERE;
}

// The edges go first because the top one overlaps the caption; in the other order, pulling at it
// would move the window.
int CWindowWnd::OnNcHitTest(UiPoint pt) {
    int edge = SizeBoxHitTest(pt);
    if (edge != HTNOWHERE) return edge;
    return CaptionHitTest(pt, CaptionRule::InputFlagsAreClient);
}

// In these defaults false means not handled, upon which the caller does its own part: after a
// false OnNcLButtonDblClk, for example, a window with a size box is maximised or restored.
bool CWindowWnd::OnKeyDown(int, unsigned) { return false; }
bool CWindowWnd::OnDialogKey(int, unsigned) { return false; }
bool CWindowWnd::OnSysCommand(unsigned) { return false; }
bool CWindowWnd::OnLButtonDblClk(UiPoint) { return false; }
bool CWindowWnd::OnNcLButtonDblClk() { return false; }
void CWindowWnd::OnSize(int, int) {}
void CWindowWnd::OnTimer(unsigned) {}

// The built-in action for a command. OnDeleteThunk calls it when OnSysCommand did not deal with
// the close itself.
void CWindowWnd::DoSysCommand(unsigned command) {
    switch (command) {
    case SC_CLOSE: Close(0); break;
    case SC_MINIMIZE: Minimize(); break;
    case SC_MAXIMIZE: Maximize(); break;
    case SC_RESTORE: Restore(); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// GTK signal handlers

int CWindowWnd::OnDrawThunk(GtkWidget* w, void* crp, void* self) {
    auto* wnd = static_cast<CWindowWnd*>(self);
    auto* cr = static_cast<cairo_t*>(crp);
    // The kit draws on the layout's bin window, so a draw call for another window of the widget
    // has nothing to paint.
    if (!gtk_cairo_should_draw_window(cr, gtk_layout_get_bin_window(GTK_LAYOUT(w)))) return FALSE;
    wnd->Paint(cr);
    // Controls may have changed under a resting pointer, which brings no motion event; the hover
    // is therefore looked up again once the loop is idle.
    if (wnd->m_pm) wnd->QueueHoverCheck();
    return FALSE;  // the native children draw next
}

void CWindowWnd::Paint(cairo_t* cr) {
    cairo_save(cr);
    // With the usual operator, painting alpha 0 would leave the old pixels; SOURCE replaces them,
    // so the window starts out transparent.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    if (m_backdrop) {
        const UiPoint at = ScreenOrigin();
        // The backdrop is placed by screen position: taken at x = 100 and drawn in a window at
        // 250, it starts at -150, so the owners appear exactly where they lie.
        cairo_set_source_surface(cr, m_backdrop, m_backdropAt.x - at.x, m_backdropAt.y - at.y);
        cairo_paint(cr);
    }
    PaintLayout(cr);
}

// Shared by the screen drawing and DrawnRegion, so the shape is computed from the same picture
// that is shown.
void CWindowWnd::PaintLayout(cairo_t* cr) {
    if (!m_pm) return;
    // A window shrunk to fit the screen draws its layout scaled: cairo and
    // pango then draw at the screen's own pixels, crisp.
    cairo_save(cr);
    if (m_scale != 1.0) cairo_scale(cr, m_scale, m_scale);
    double x1, y1, x2, y2;
    // Asked after scaling, so the clip comes in the layout units Render expects: at 0.5, a strip
    // 100 pixels wide is 200 units.
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    m_pm->Render(cr, UiRect{int(std::floor(x1)), int(std::floor(y1)), int(std::ceil(x2)) + 1, int(std::ceil(y2)) + 1});
    cairo_restore(cr);
}

// Returns whether the press was used. pt is in layout pixels for the hit tests, while rootX and
// rootY are screen pixels for the window manager. A single left press is first tried as a move or
// resize of the window, and then goes to the controls.
bool CWindowWnd::HandleButtonPress(UiPoint pt, int button, int clickCount, double rootX, double rootY, uint32_t time) {
    if (!m_pm) return false;
    if (button == 1 && clickCount == 1) {
        int ht = OnNcHitTest(pt);
        if (ht == HTCAPTION) {
            // The window manager takes over the pointer here, and the release with it, so the
            // paint manager is not told of the press: it would wait for a ButtonUp.
            if (m_window) gtk_window_begin_move_drag(GTK_WINDOW(m_window), button, int(rootX), int(rootY), time);
            return true;
        }
        if (ht >= HTLEFT && ht <= HTBOTTOMRIGHT) {
            GdkWindowEdge edge = GDK_WINDOW_EDGE_EAST;
            switch (ht) {
            case HTLEFT: edge = GDK_WINDOW_EDGE_WEST; break;
            case HTRIGHT: edge = GDK_WINDOW_EDGE_EAST; break;
            case HTTOP: edge = GDK_WINDOW_EDGE_NORTH; break;
            case HTBOTTOM: edge = GDK_WINDOW_EDGE_SOUTH; break;
            case HTTOPLEFT: edge = GDK_WINDOW_EDGE_NORTH_WEST; break;
            case HTTOPRIGHT: edge = GDK_WINDOW_EDGE_NORTH_EAST; break;
            case HTBOTTOMLEFT: edge = GDK_WINDOW_EDGE_SOUTH_WEST; break;
            default: edge = GDK_WINDOW_EDGE_SOUTH_EAST; break;
            }
            if (m_window) gtk_window_begin_resize_drag(GTK_WINDOW(m_window), edge, button, int(rootX), int(rootY), time);
            return true;
        }
        // A press on a drawn control takes the keyboard from any entry.
        if (m_layer && !gtk_widget_has_focus(m_layer)) gtk_widget_grab_focus(m_layer);
        m_pm->ButtonDown(pt, UIKEY_LBUTTON);
        return true;
    }
    // GTK sends two single presses before it reports a double click, so the branch above has
    // already run for both of them.
    if (button == 1 && clickCount == 2) {
        if (OnNcHitTest(pt) == HTCAPTION) {
            // A derived window can take the double click for itself by returning true. Without a
            // size box the window has a fixed size and is not maximised.
            if (!OnNcLButtonDblClk() && !m_pm->GetSizeBox().IsNull()) {
                if (m_maximized) Restore();
                else Maximize();
            }
            return true;
        }
        if (!OnLButtonDblClk(pt)) m_pm->DoubleClick(pt);
        return true;
    }
    if (button == 3 && clickCount == 1) {
        m_pm->RButtonDown(pt);
        return true;
    }
    return false;
}

// Runs a press through the same path as a real one, with pt standing in for the screen position
// too. A single click gets its release here because no event will bring one; the manager is tested
// again, as the press may have run handlers.
void CWindowWnd::InjectButtonPress(UiPoint pt, int clickCount) {
    HandleButtonPress(pt, 1, clickCount, pt.x, pt.y, GDK_CURRENT_TIME);
    if (m_pm && clickCount == 1) m_pm->ButtonUp(pt);
}

int CWindowWnd::OnButtonPressThunk(GtkWidget*, void* evp, void* self) {
    auto* wnd = static_cast<CWindowWnd*>(self);
    auto* ev = static_cast<GdkEventButton*>(evp);
    // A triple click is swallowed: its presses have already arrived as single and double ones.
    int clicks = ev->type == GDK_2BUTTON_PRESS ? 2 : ev->type == GDK_BUTTON_PRESS ? 1 : 3;
    if (clicks == 3) return TRUE;
    return wnd->HandleButtonPress(wnd->ToLayout(ev->x, ev->y), int(ev->button), clicks, ev->x_root, ev->y_root,
                                  ev->time);
}

// Only the left button has a release in the kit; the right one acts on its press.
int CWindowWnd::OnButtonReleaseThunk(GtkWidget*, void* evp, void* self) {
    auto* wnd = static_cast<CWindowWnd*>(self);
    auto* ev = static_cast<GdkEventButton*>(evp);
    if (wnd->m_pm && ev->button == 1) wnd->m_pm->ButtonUp(wnd->ToLayout(ev->x, ev->y), KeyStateFromGdk(ev->state));
    return TRUE;
}

int CWindowWnd::OnMotionThunk(GtkWidget*, void* evp, void* self) {
    auto* wnd = static_cast<CWindowWnd*>(self);
    auto* ev = static_cast<GdkEventMotion*>(evp);
    if (wnd->m_pm) wnd->m_pm->MouseMove(wnd->ToLayout(ev->x, ev->y), KeyStateFromGdk(ev->state));
    wnd->UpdatePointerLook();
    return TRUE;
}

// m_hoverCheck holds the id of the waiting source, so many draws in a row queue one check. With
// the pointer outside the window there is nothing to look up.
void CWindowWnd::QueueHoverCheck() {
    if (m_hoverCheck || !m_pm || m_pm->GetMousePos().x == CPaintManagerUI::kNowhere.x) return;
    // A GLib source callback of another signature.
    m_hoverCheck = g_idle_add(reinterpret_cast<GSourceFunc>(&CWindowWnd::OnHoverCheck), this);
}

int CWindowWnd::OnHoverCheck(void* self) {
    auto* wnd = static_cast<CWindowWnd*>(self);
    // Cleared first, because the source ends with this call: DestroyNative must not remove an id
    // that is gone, and a new check may be queued from here on.
    wnd->m_hoverCheck = 0;
    // Also when the hovered control went with nothing under the pointer now.
    if (wnd->m_pm) wnd->m_pm->RefreshHover();
    wnd->UpdatePointerLook();
    return G_SOURCE_REMOVE;
}

// Brings tooltip and cursor in line with the hovered control, after each event that may change it.
// m_lastHover is compared but not dereferenced, as that control may no longer exist; comparing the
// text too catches a new control at the same address.
void CWindowWnd::UpdatePointerLook() {
    if (!m_pm || !m_layer) return;
    CControlUI* hover = m_pm->GetHover();
    // The control's tooltip, and a hand over controls that ask for one. The
    // last hovered control may be gone, and another made in its place.
    std::wstring tip = hover ? hover->GetToolTip() : std::wstring();
    // A text cut short shows whole in the tooltip (an edit scrolls instead).
    if (auto* label = hover ? static_cast<CLabelUI*>(hover->GetInterface(L"Label")) : nullptr;
        tip.empty() && label && !hover->GetInterface(L"Edit") && label->IsTextCut())
        tip = label->GetText();
    if (hover == m_lastHover && tip == m_lastTip) return;
    // The whole window is one widget to GTK, which keeps a tooltip on show
    // where it first appeared and only swaps its text: another control's
    // tooltip would show by the last control, however far from the pointer.
    // Hidden first (at once: GTK would ask the widget only on its next idle
    // turn, when it has the new text), it shows anew at the pointer.
    if (hover != m_lastHover && !m_lastTip.empty() && !tip.empty()) {
        gtk_widget_set_tooltip_text(m_layer, nullptr);
        gtk_tooltip_trigger_tooltip_query(gtk_widget_get_display(m_layer));
    }
    m_lastHover = hover;
    m_lastTip = tip;
    // A tooltip on show follows at once: hidden without a text, else the new text.
    gtk_widget_set_tooltip_text(m_layer, tip.empty() ? nullptr : uikit::Utf8(tip).c_str());
    bool hand = false;
    // One enabled control on the way up that asks for the hand is enough, so a label or picture
    // inside such a control shows it as well.
    for (CControlUI* c = hover; c && !hand; c = c->GetParent()) hand = c->IsHandCursor() && c->IsEnabled();
    if (hand == m_handCursor) return;
    m_handCursor = hand;
    GdkWindow* gw = gtk_layout_get_bin_window(GTK_LAYOUT(m_layer));
    if (!gw) return;
    GdkCursor* cursor = hand ? gdk_cursor_new_from_name(gdk_window_get_display(gw), "pointer") : nullptr;
    // A null cursor gives the window back the one it inherits. GDK keeps its own reference to a
    // set cursor, so ours is released.
    gdk_window_set_cursor(gw, cursor);
    if (cursor) g_object_unref(cursor);
}

// Each event counts as one wheel step, whatever its distance: a smooth delta of -0.3 is one step
// up. Sideways movement, with delta_y at 0, is left to GTK.
int CWindowWnd::OnScrollThunk(GtkWidget*, void* evp, void* self) {
    auto* wnd = static_cast<CWindowWnd*>(self);
    auto* ev = static_cast<GdkEventScroll*>(evp);
    if (!wnd->m_pm) return FALSE;
    bool down;
    if (ev->direction == GDK_SCROLL_UP) down = false;
    else if (ev->direction == GDK_SCROLL_DOWN) down = true;
    else if (ev->direction == GDK_SCROLL_SMOOTH && ev->delta_y != 0) down = ev->delta_y > 0;
    else return FALSE;
    wnd->m_pm->Wheel(wnd->ToLayout(ev->x, ev->y), down, KeyStateFromGdk(ev->state));
    return TRUE;
}

int CWindowWnd::OnLeaveThunk(GtkWidget*, void* evp, void* self) {
    auto* wnd = static_cast<CWindowWnd*>(self);
    auto* ev = static_cast<GdkEventCrossing*>(evp);
    // Moving onto a native child is not leaving the window.
    if (ev->detail == GDK_NOTIFY_INFERIOR) return FALSE;
    if (wnd->m_pm) wnd->m_pm->MouseLeaveWindow();
    wnd->UpdatePointerLook();
    return FALSE;
}

// Offers a key in a fixed order: OnKeyDown, the move between controls for Tab, OnDialogKey, a
// focused native child, and last the kit's focused control. TRUE ends the delivery, FALSE lets GTK
// go on with it. The first two handlers may close the window, hence the tests after them.
int CWindowWnd::OnKeyPressThunk(GtkWidget* w, void* evp, void* self) {
    auto* wnd = static_cast<CWindowWnd*>(self);
    auto* ev = static_cast<GdkEventKey*>(evp);
    int key = uikit::KeyCodeFromGdk(ev->keyval);
    if (key == 0) return FALSE;
    unsigned state = KeyStateFromGdk(ev->state);
    if (wnd->OnKeyDown(key, state)) return TRUE;
    if (!wnd->m_window) return TRUE;  // closed by the handler
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(w));
    // Tab goes from edit to edit in the layout's order, not along GTK's chain
    // of native children (which also holds the drawing layer, where typed
    // keys reach no entry). A web page keeps Tab for its own fields.
    const bool kitFocus = !focus || focus == wnd->m_layer || g_object_get_data(G_OBJECT(focus), "uikit-control");
    // Shift reverses the direction, while Tab with Control or Alt is treated like other keys. If
    // FocusNext finds nowhere to go, the key continues below.
    if (key == VK_TAB && kitFocus && !(state & (UIKEY_CONTROL | UIKEY_ALT)) && wnd->m_pm &&
        wnd->m_pm->FocusNext(!(state & UIKEY_SHIFT))) {
        // An edit took the keyboard into its entry; any other control takes
        // it on the drawing layer, away from an entry that had it.
        CControlUI* now = wnd->m_pm->GetFocus();
        if (wnd->m_layer && (!now || !now->GetInterface(L"Edit"))) gtk_widget_grab_focus(wnd->m_layer);
        return TRUE;
    }
    // Space and Enter on a focused button, combo box or list press it (its
    // own key handling); other keys may mean something to the dialog as a
    // whole.
    CControlUI* kitFocused = wnd->m_pm ? wnd->m_pm->GetFocus() : nullptr;
    const bool onButton = kitFocused &&
                          (kitFocused->GetInterface(L"Button") || kitFocused->GetInterface(L"Combo") ||
                           kitFocused->GetInterface(L"List")) &&
                          (!focus || focus == wnd->m_layer);
    // So Enter on a focused button goes past OnDialogKey and presses that button, whereas Escape
    // on the same button still reaches the dialog.
    if (!(onButton && (key == VK_SPACE || key == VK_RETURN)) && wnd->OnDialogKey(key, state)) return TRUE;
    if (!wnd->m_window) return TRUE;  // closed by the handler
    // A focused native child (an entry, a web page) gets the key next
    // (GTK's own delivery).
    if (focus && focus != wnd->m_layer) return FALSE;
    if (wnd->m_pm && wnd->m_pm->KeyDown(key, state)) return key != VK_TAB ? TRUE : FALSE;
    return FALSE;
}

// A window can refuse or replace the closing by returning true from OnSysCommand.
int CWindowWnd::OnDeleteThunk(GtkWidget*, void*, void* self) {
    auto* wnd = static_cast<CWindowWnd*>(self);
    if (!wnd->OnSysCommand(SC_CLOSE)) wnd->DoSysCommand(SC_CLOSE);
    return TRUE;  // the window is never destroyed behind the kit's back
}

// Keeps the two flags in step with the window manager, which may also minimise or maximise the
// window without being asked from here.
int CWindowWnd::OnWindowStateThunk(GtkWidget*, void* evp, void* self) {
    auto* wnd = static_cast<CWindowWnd*>(self);
    auto* ev = static_cast<GdkEventWindowState*>(evp);
    wnd->m_minimized = (ev->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    wnd->m_maximized = (ev->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    return FALSE;
}

int CWindowWnd::OnConfigureThunk(GtkWidget*, void* evp, void* self) {
    auto* wnd = static_cast<CWindowWnd*>(self);
    auto* ev = static_cast<GdkEventConfigure*>(evp);
    int x = 0, y = 0;
    // This gives the position in the form gtk_window_move takes, so moving the window to its
    // stored place leaves it where it is.
    if (wnd->m_window) gtk_window_get_position(GTK_WINDOW(wnd->m_window), &x, &y);
    wnd->m_rcWindow = UiRect{x, y, x + ev->width, y + ev->height};
    // Moved over its owners: the picture of them moves the other way.
    if (wnd->m_drawsBelow && wnd->ScreenOrigin() != wnd->m_shapeAt) {
        wnd->ApplyShape(ev->width, ev->height);
        if (wnd->m_window) gtk_widget_queue_draw(wnd->m_window);
    }
    return FALSE;
}

// Follows the window's real size. Layout, shape and OnSize come in this order because the shape is
// drawn from the finished layout, and a derived window should find its controls placed.
void CWindowWnd::OnSizeAllocateThunk(GtkWidget* w, void* allocp, void* self) {
    auto* wnd = static_cast<CWindowWnd*>(self);
    auto* alloc = static_cast<GtkAllocation*>(allocp);
    // The layout's scrollable area is kept equal to what is visible, so it has nothing to scroll.
    gtk_layout_set_size(GTK_LAYOUT(w), static_cast<guint>(alloc->width), static_cast<guint>(alloc->height));
    // The layout's size: the window's, unscaled (the size it already has
    // when the window shows it, whatever the rounding).
    int cx = alloc->width, cy = alloc->height;
    if (wnd->m_scale != 1.0) {
        const UiSize layout = wnd->m_pm ? wnd->m_pm->GetClientSize() : UiSize{};
        const UiSize shown = wnd->ToScreen(layout);
        // Dividing back can miss by one: a layout 1001 wide at 0.6 shows at 601 pixels, and 601 /
        // 0.6 rounds to 1002. Where the allocated size matches the one already shown, the exact
        // layout size is kept.
        cx = shown.cx == alloc->width ? layout.cx : int(std::lround(alloc->width / wnd->m_scale));
        cy = shown.cy == alloc->height ? layout.cy : int(std::lround(alloc->height / wnd->m_scale));
    }
    if (wnd->m_pm) {
        wnd->m_pm->SetClientSize(cx, cy);
        wnd->m_pm->UpdateLayout();
    }
    wnd->ApplyShape(alloc->width, alloc->height);
    wnd->OnSize(cx, cy);
}

void CWindowWnd::OnMapThunk(GtkWidget* w, void* self) {
    auto* wnd = static_cast<CWindowWnd*>(self);
    // Has to precede ApplyShape, which depends on m_drawsBelow and, through DrawnRegion, on the
    // backdrop.
    wnd->UpdateBackdrop();
    wnd->ApplyShape(gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w));
}

// When a compositor starts or stops, the choice between transparency and shape is made anew, just
// as on mapping. A window not on the screen is skipped, as mapping will do it then.
void CWindowWnd::OnCompositedChangedThunk(void*, void* self) {
    auto* wnd = static_cast<CWindowWnd*>(self);
    if (!wnd->m_window || !gtk_widget_get_mapped(wnd->m_window)) return;
    OnMapThunk(wnd->m_window, wnd);
    gtk_widget_queue_draw(wnd->m_window);
}

// Asks GDK for the real place, whereas m_rcWindow may hold one that was merely requested.
UiPoint CWindowWnd::ScreenOrigin() const {
    UiPoint at;
    if (GdkWindow* gw = m_window ? gtk_widget_get_window(m_window) : nullptr) gdk_window_get_origin(gw, &at.x, &at.y);
    return at;
}

// Takes a picture of the owners for a layered window on a screen without compositor. It is taken
// on mapping and on compositor changes, not on moves, which merely shift it. With no owner on the
// screen there is no picture, but m_drawsBelow stays set, so the shape is still cut.
void CWindowWnd::UpdateBackdrop() {
    DropBackdrop();
    if (!m_window || !m_pm || !m_pm->IsLayered() || gdk_screen_is_composited(gtk_widget_get_screen(m_window))) return;
    m_drawsBelow = true;
    std::vector<CWindowWnd*> owners;  // on the screen, the nearest first
    UiRect box;
    for (CWindowWnd* o = m_owner; o; o = o->m_owner) {
        if (!o->m_window || !gtk_widget_get_mapped(o->m_window)) continue;
        const UiPoint at = o->ScreenOrigin();
        const UiRect rc{at.x, at.y, at.x + gtk_widget_get_allocated_width(o->m_window),
                        at.y + gtk_widget_get_allocated_height(o->m_window)};
        // The first owner sets the box and the others widen it: 100 to 900 and 50 to 700 give 50
        // to 900.
        box = owners.empty() ? rc
                             : UiRect{std::min(box.left, rc.left), std::min(box.top, rc.top),
                                      std::max(box.right, rc.right), std::max(box.bottom, rc.bottom)};
        owners.push_back(o);
    }
    if (box.IsEmpty()) return;
    const int device = gtk_widget_get_scale_factor(m_window);
    // On a display with scale factor 2, a box 800 wide needs 1600 pixels. The device scale set
    // next lets the drawing below go on in unscaled coordinates.
    m_backdrop = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, box.Width() * device, box.Height() * device);
    cairo_surface_set_device_scale(m_backdrop, device, device);
    m_backdropAt = UiPoint{box.left, box.top};
    cairo_t* cr = cairo_create(m_backdrop);
    // The farthest first: each owner lies over the window it belongs to.
    for (auto o = owners.rbegin(); o != owners.rend(); ++o) {
        const UiPoint at = (*o)->ScreenOrigin();
        cairo_save(cr);
        // gtk_widget_draw draws a widget from the origin, so the origin is moved to the owner's
        // place within the box.
        cairo_translate(cr, at.x - box.left, at.y - box.top);
        // Only what the screen shows of it.
        if ((*o)->m_shape) {
            gdk_cairo_region(cr, (*o)->m_shape);
            cairo_clip(cr);
        }
        gtk_widget_draw((*o)->m_window, cr);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
}

// Clears the flag together with the picture, so UpdateBackdrop can return early and leave a window
// that does not imitate transparency.
void CWindowWnd::DropBackdrop() {
    if (m_backdrop) cairo_surface_destroy(m_backdrop);
    m_backdrop = nullptr;
    m_drawsBelow = false;
}

// Gives the window the outline it needs without a compositor: the drawn region for a layered
// window, a rounded rectangle for round corners, otherwise none. cx and cy are window pixels.
void CWindowWnd::ApplyShape(int cx, int cy) {
    if (!m_window || !m_pm || cx <= 0 || cy <= 0) return;
    cairo_region_t* region = nullptr;
    if (m_drawsBelow) {
        region = DrawnRegion(cx, cy);
    } else if (const UiSize round = m_pm->GetRoundCorner();
               (round.cx > 0 || round.cy > 0) && !gdk_screen_is_composited(gtk_widget_get_screen(m_window))) {
        // With a compositor the transparent corners show what lies below;
        // without one the window's shape cuts them off instead.
        cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, cx, cy);
        cairo_t* cr = cairo_create(mask);
        uikit::FillRoundRect(cr, UiRect{0, 0, cx, cy}, ToScreen(round), 0xFF000000);
        cairo_destroy(cr);
        region = gdk_cairo_region_create_from_surface(mask);
        cairo_surface_destroy(mask);
    }
    // With no shape wanted and none set there is nothing to do; with one set, the call below takes
    // it off.
    if (!region && !m_shape) return;
    gtk_widget_shape_combine_region(m_window, region);  // none: the whole window
    if (m_shape) cairo_region_destroy(m_shape);
    // Kept after GTK has copied it, because UpdateBackdrop of a dialog over this window clips to
    // it. It is freed on replacement and in DestroyNative.
    m_shape = region;
}

// Builds the shape of a layered window pixel by pixel; the caller owns the result. The whole
// layout is painted for it, on each resize and each move over the owners, so Render also runs
// outside a draw signal.
cairo_region_t* CWindowWnd::DrawnRegion(int cx, int cy) {
    // The window keeps its pixels over its owners, and its own opaque ones
    // (a panel, a card); a translucent mask over no owner would show black.
    constexpr int kOpaque = 230;
    // Remembered so that OnConfigureThunk can tell a real move from an event that leaves the
    // window in place.
    m_shapeAt = ScreenOrigin();
    // Alpha alone is enough here: it tells where an owner lies below, not what it shows.
    cairo_surface_t* below = cairo_image_surface_create(CAIRO_FORMAT_A8, cx, cy);
    if (m_backdrop) {
        cairo_t* cr = cairo_create(below);
        cairo_set_source_surface(cr, m_backdrop, m_backdropAt.x - m_shapeAt.x, m_backdropAt.y - m_shapeAt.y);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    cairo_surface_t* own = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cx, cy);
    cairo_t* cr = cairo_create(own);
    PaintLayout(cr);
    cairo_destroy(cr);
    // Cairo may hold drawing back; it must be finished before the bytes are read directly.
    cairo_surface_flush(below);
    cairo_surface_flush(own);
    unsigned char* keep = cairo_image_surface_get_data(below);
    const unsigned char* drawn = cairo_image_surface_get_data(own);
    const int keepStride = cairo_image_surface_get_stride(below), drawnStride = cairo_image_surface_get_stride(own);
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x) {
            unsigned char& k = keep[y * keepStride + x];
            // An ARGB32 pixel is one 32-bit number in the machine's byte order, so the shift finds
            // the alpha on both kinds. Rows are stepped by the stride, which may exceed the
            // width's bytes.
            const uint32_t pixel = *reinterpret_cast<const uint32_t*>(drawn + y * drawnStride + x * 4);
            // A shadow of alpha 128 is thus kept over an owner, where it darkens the picture, and
            // cut beside it; a card of alpha 255 is kept in both places.
            k = k >= 128 || (pixel >> 24) >= kOpaque ? 255 : 0;
        }
    // The bytes were changed behind cairo's back, so it must be told before the surface is read
    // again.
    cairo_surface_mark_dirty(below);
    cairo_region_t* region = gdk_cairo_region_create_from_surface(below);
    cairo_surface_destroy(own);
    cairo_surface_destroy(below);
    return region;
}
