/*
 * Runs a tree of controls for a window: it owns the root, turns pointer and key input into events
 * for single controls, and keeps the focus, hover, names, timers, fonts and images. Controls are
 * filed by InitControls and leave through ReleaseControl. Input and notifications run inside a
 * DispatchScope; a control released meanwhile waits in m_delayedCleanup until the outermost scope
 * ends, so a handler may remove the very control it runs for. Layout is lazy: NeedUpdate sets a
 * flag, and UpdateLayout works it off before hit tests and painting.
 */
#include "uikit/PaintManager.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pango/pangocairo.h>

#include "platform/Bytes.h"
#include "uikit/Container.h"
#include "uikit/FocusOrder.h"
#include "uikit/Image.h"
#include "uikit/List.h"
#include "uikit/Render.h"
#include "uikit/ScrollBar.h"
#include "uikit/SkinStore.h"
#include "uikit/Window.h"

// One running timer. Its address is the callback data of the GLib source, so the record must stay
// where it is until the source is destroyed; m_timers therefore holds pointers. An id needs to be
// unique within its control only. When internal is set it is called in place of the "timer"
// notification.
struct CPaintManagerUI::TimerInfo {
    CPaintManagerUI* pm = nullptr;
    CControlUI* control = nullptr;
    unsigned id = 0;
    GSource* source = nullptr;
    std::function<void()> internal;
};

namespace {

// Visits a control and every control below it.
void ForEachInTree(CControlUI* root, const std::function<void(CControlUI*)>& fn) {
    if (!root) return;
    // Answering false for each control keeps the search going, so FindControl serves as a plain
    // walk of the tree.
    root->FindControl([&fn](CControlUI* c) { fn(c); return false; }, nullptr, 0);
}

} // namespace

// Scopes nest: a SetFocus made by a ButtonDown raises the depth to 2, and its end brings it back
// to 1 without freeing anything. Only the end of the outermost scope deletes the released
// controls.
CPaintManagerUI::DispatchScope::DispatchScope(CPaintManagerUI* pm) : m_pm(pm) { ++m_pm->m_dispatchDepth; }

CPaintManagerUI::DispatchScope::~DispatchScope() {
    if (--m_pm->m_dispatchDepth == 0) m_pm->FlushDelayedCleanup();
}

CPaintManagerUI::CPaintManagerUI() {
    // Timers are attached to this context, so the manager has to be made on the thread whose loop
    // is to run them. The reference is held until the destructor has removed the timers.
    m_context = g_main_context_ref_thread_default();
}

CPaintManagerUI::~CPaintManagerUI() {
    // The accessible objects were made with a pointer to this manager, so they go while all of it
    // is still there.
    m_pAccessibles.reset();
    if (m_pWindow) m_pWindow->AttachPaintManager(nullptr);
    RemoveAllTimers();
    for (CControlUI* c : m_nativeControls) c->DestroyNativeWidget();
    m_nativeControls.clear();
    // Cleared before the delete, so that whatever runs during it finds a manager without a tree.
    CControlUI* root = m_pRoot;
    m_pRoot = nullptr;
    // The tree goes without per-control bookkeeping: nothing of it stays.
    ForEachInTree(root, [](CControlUI* c) { c->m_pManager = nullptr; });
    delete root;
    // Controls released in a dispatch that has not ended. ReleaseControl has already detached them
    // from the manager, and they are owned by this list alone.
    for (CControlUI* c : m_delayedCleanup) delete c;
    m_delayedCleanup.clear();
    for (auto& [id, font] : m_fonts)
        if (font.desc) pango_font_description_free(font.desc);
    if (m_fallbackFont.desc) pango_font_description_free(m_fallbackFont.desc);
    RemoveAllImages();
    g_main_context_unref(m_context);
}

bool CPaintManagerUI::SetResourceZip(const void* data, size_t size) {
    // The skin lies in one global store, so setting it here sets it for other managers as well.
    return CSkinStore::Global().OpenZip(data, size);
}

void CPaintManagerUI::SetResourcePath(const std::string& folder) { CSkinStore::Global().OpenFolder(folder); }

bool CPaintManagerUI::ReadResource(const std::wstring& path, std::string& bytes) {
    return CSkinStore::Global().Read(uikit::Utf8(path), bytes);
}

void CPaintManagerUI::Init(CWindowWnd* window) {
    // The window left behind is told first; otherwise it would go on pointing to this manager.
    if (m_pWindow && m_pWindow != window) m_pWindow->AttachPaintManager(nullptr);
    m_pWindow = window;
    if (window) window->AttachPaintManager(this);
}

bool CPaintManagerUI::AttachDialog(CControlUI* root) {
    // The present root is refused as well: going on would release it and then attach the released
    // control.
    if (!root || root == m_pRoot) return false;
    if (m_pRoot) {
        ReleaseControl(m_pRoot);
        m_pRoot = nullptr;
    }
    // From here on the manager owns the root: it is deleted when another replaces it or when the
    // manager goes.
    m_pRoot = root;
    root->SetManager(this, nullptr, true);
    NeedUpdate();
    AccessibleChanged(root, UiAccessChange::Shown);
    return true;
}

CAccessibleTree* CPaintManagerUI::MakeAccessibles(AtkObject* top) {
    // Made once and then handed out again; top counts only for the call that makes it.
    // SetNativeLayer drops the tree when the layer changes, and the next call makes a new one.
    if (!m_pAccessibles) m_pAccessibles = std::make_unique<CAccessibleTree>(this, top);
    return m_pAccessibles.get();
}

void CPaintManagerUI::InitControls(CControlUI* control, CControlUI*) {
    // Two walks, because a DoInit or an OnInit handler may look up a control that comes later in
    // the same tree. By the second walk every control visited has its manager and its name is
    // filed.
    ForEachInTree(control, [this](CControlUI* c) {
        c->m_pManager = this;
        RegisterName(c);
        if (c->m_bPending) FilePending(c);
    });
    ForEachInTree(control, [](CControlUI* c) {
        if (c->m_bInited) return;
        // Set before the calls, so a control is initialised once, even when it is moved to another
        // place later or its own DoInit leads back here.
        c->m_bInited = true;
        c->DoInit();
        if (!c->OnInit.Empty()) c->OnInit(c);
    });
}

void CPaintManagerUI::RegisterName(CControlUI* control) {
    // A control is filed once; m_bNameFiled also tells UnregisterName whether there is anything to
    // undo.
    if (control->m_name.Empty() || control->m_bNameFiled) return;
    // After those of the same name: a lookup finds the oldest.
    NameChain& chain = m_names[control->m_name.Key()];
    control->m_pNamePrev = chain.last;
    control->m_pNameNext = nullptr;
    if (chain.last) chain.last->m_pNameNext = control;
    else chain.first = control;
    chain.last = control;
    control->m_bNameFiled = true;
}

void CPaintManagerUI::UnregisterName(CControlUI* control) {
    if (!control->m_bNameFiled) return;
    // The name must still be the one the control was filed under, since the chain is found by its
    // key: a rename has to unregister first, then change the name, then register again.
    control->m_bNameFiled = false;
    CControlUI* prev = control->m_pNamePrev;
    CControlUI* next = control->m_pNameNext;
    control->m_pNamePrev = control->m_pNameNext = nullptr;
    if (prev) prev->m_pNameNext = next;
    if (next) next->m_pNamePrev = prev;
    // With neighbours on both sides the ends of the chain stay as they are, so the map need not be
    // searched.
    if (prev && next) return;
    auto it = m_names.find(control->m_name.Key());
    if (it == m_names.end()) return;
    if (!prev) it->second.first = next;
    if (!next) it->second.last = prev;
    // An empty chain is taken out, so an entry found in m_names always has a first control and the
    // lookups need not test for null. With A and B filed, removing A leaves first = last = B;
    // removing B then erases the entry.
    if (!it->second.first) m_names.erase(it);
}

void CPaintManagerUI::FilePending(CControlUI* control) {
    // The flag keeps the count exact when a control is filed twice or unfiled without having been
    // filed. While m_nPending is 0, name lookups can trust m_names alone and skip the walk through
    // the tree.
    if (control->m_bPendingFiled) return;
    control->m_bPendingFiled = true;
    ++m_nPending;
}

void CPaintManagerUI::UnfilePending(CControlUI* control) {
    if (!control->m_bPendingFiled) return;
    control->m_bPendingFiled = false;
    --m_nPending;
}

// Clears what the manager holds on this one control, not on its children: ReleaseControl calls it
// for each control of the tree that leaves. The pointers are cleared silently, without KillFocus
// or MouseLeave events.
void CPaintManagerUI::ReapObjects(CControlUI* control) {
    if (!control) return;
    if (m_pAccessibles) m_pAccessibles->Gone(control);
    KillTimer(control);
    UnregisterName(control);
    UnfilePending(control);
    if (m_pFocus == control) m_pFocus = nullptr;
    if (m_pEventHover == control) m_pEventHover = nullptr;
    if (m_pEventClick == control) m_pEventClick = nullptr;
    if (m_pEventCapture == control) m_pEventCapture = nullptr;
    RemoveHoverZone(control);
    auto it = std::find(m_nativeControls.begin(), m_nativeControls.end(), control);
    if (it != m_nativeControls.end()) {
        // Taken off the list first, so the list never holds a control whose native widget has just
        // been destroyed.
        m_nativeControls.erase(it);
        control->DestroyNativeWidget();
    }
}

void CPaintManagerUI::ReleaseControl(CControlUI* control) {
    if (!control) return;
    bool heldFocus = false;
    // Walks up from the focused control to see whether the focus lies in the part that leaves, at
    // the control itself or anywhere below it.
    for (CControlUI* c = m_pFocus; c && !heldFocus; c = c->GetParent()) heldFocus = c == control;
    // Looked up now, while the parents of the control can still be followed; after SetManager
    // below it has none.
    CControlUI* heir = heldFocus ? uikit::ListAround(control) : nullptr;
    // Must come before the control is detached or deleted: afterwards a timer or the next mouse
    // event would reach it through a stale pointer.
    ForEachInTree(control, [this](CControlUI* c) { ReapObjects(c); });
    // Removed with its row, the focus goes back to the row's list.
    if (heir) SetFocus(heir);
    control->SetManager(nullptr, nullptr, false);
    NeedUpdate();
    // Inside a dispatch a method of this control may still be on the call stack, so the delete
    // waits for the outermost DispatchScope. Outside of one the control is gone when this returns,
    // and callers must not use it again.
    if (m_dispatchDepth > 0) m_delayedCleanup.push_back(control);
    else delete control;
}

void CPaintManagerUI::FlushDelayedCleanup() {
    // Swapped into a local list, so a destructor that leads back here or adds to m_delayedCleanup
    // does not disturb the loop.
    std::vector<CControlUI*> doomed;
    doomed.swap(m_delayedCleanup);
    for (CControlUI* c : doomed) delete c;
}

bool CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
    // A second registration would deliver each message twice, so it is refused, as null is.
    if (!notifier || std::find(m_notifiers.begin(), m_notifiers.end(), notifier) != m_notifiers.end()) return false;
    m_notifiers.push_back(notifier);
    return true;
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
    auto it = std::find(m_notifiers.begin(), m_notifiers.end(), notifier);
    if (it == m_notifiers.end()) return false;
    m_notifiers.erase(it);
    return true;
}

void CPaintManagerUI::SendNotify(CControlUI* control, const std::wstring& type, intptr_t wParam, intptr_t lParam) {
    TNotifyUI msg;
    msg.sType = type;
    msg.pSender = control;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.ptMouse = m_ptLastMouse;
    // Microseconds brought down to milliseconds and cut to 32 bits. The value wraps after about
    // 49.7 days, so only differences between two stamps have a meaning.
    msg.dwTimestamp = static_cast<uint32_t>(g_get_monotonic_time() / 1000);
    SendNotify(msg);
}

void CPaintManagerUI::SendNotify(TNotifyUI& msg) {
    DispatchScope scope(this);
    // A notifier may add or remove notifiers while it runs.
    std::vector<INotifyUI*> notifiers = m_notifiers;
    for (INotifyUI* n : notifiers) {
        // The copy is walked but the live list decides. With A, B and C registered, a B removed by
        // A's handler is skipped, while a D added by it hears from the next message on.
        if (std::find(m_notifiers.begin(), m_notifiers.end(), n) == m_notifiers.end()) continue;
        n->Notify(msg);
    }
}

void CPaintManagerUI::SendWindowInit() {
    if (m_bWindowInitSent) return;
    // Set before the notification, so a handler that leads back here does not send it again.
    m_bWindowInitSent = true;
    // Handlers of "windowinit" may ask for positions, so the layout comes first.
    UpdateLayout();
    SendNotify(m_pRoot, L"windowinit");
}

CControlUI* CPaintManagerUI::FindControl(const std::wstring& name) const {
    // A name without an atom cannot be filed in m_names; such a search goes straight on to the
    // containers with pending children.
    const UiAtom atom = UiAtom::Find(name);
    auto it = atom.Empty() ? m_names.end() : m_names.find(atom.Key());
    if (it != m_names.end()) {
        // The caller gets a plain pointer and may keep it, while a list lets rows that left its
        // view drop the children they built; hence the call for the containers above.
        CContainerUI::KeepBuiltAbove(it->second.first);
        return it->second.first;
    }
    // Only a container that has not built its children may still hold one.
    if (m_nPending == 0 || !m_pRoot) return nullptr;
    return m_pRoot->FindControlByName(name);
}

std::vector<CControlUI*> CPaintManagerUI::FindControlsByName(const std::wstring& name) const {
    // Every container that may make the name builds its children first.
    if (m_nPending > 0 && m_pRoot)
        m_pRoot->FindControl([&name](CControlUI* c) {
            if (c->HasPendingChildren()) static_cast<CContainerUI*>(c)->BuildChildrenNamed(name);
            return false;
        }, nullptr, 0);
    // Looked up after the walk: building the children may be what first makes the name known and
    // files the controls.
    const UiAtom atom = UiAtom::Find(name);
    auto it = atom.Empty() ? m_names.end() : m_names.find(atom.Key());
    std::vector<CControlUI*> found;
    if (it == m_names.end()) return found;
    // Follows the chain from the oldest control to the newest, so the result is in the order of
    // filing, not in that of the tree.
    for (CControlUI* c = it->second.first; c; c = c->m_pNameNext) {
        CContainerUI::KeepBuiltAbove(c);
        found.push_back(c);
    }
    return found;
}

CControlUI* CPaintManagerUI::FindControl(UiPoint pt) {
    if (!m_pRoot) return nullptr;
    // The hit test goes by the controls' rectangles, which are out of date while a layout is
    // pending.
    UpdateLayout();
    return m_pRoot->FindControl([](CControlUI*) { return true; }, &pt,
                                CControlUI::UIFIND_VISIBLE | CControlUI::UIFIND_HITTEST | CControlUI::UIFIND_TOP_FIRST);
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* parent, const std::wstring& name) const {
    return parent ? parent->FindControlByName(name) : nullptr;
}

// ---------------------------------------------------------------------------
// Timers

bool CPaintManagerUI::SetTimer(CControlUI* control, unsigned id, unsigned elapseMs) {
    // Without an internal function OnTimer reports each tick as a "timer" notification, with the
    // id as wParam.
    return SetTimer(control, id, elapseMs, nullptr);
}

bool CPaintManagerUI::SetTimer(CControlUI* control, unsigned id, unsigned elapseMs, std::function<void()> internal) {
    if (!control) return false;
    KillTimer(control, id);  // setting it again restarts the interval
    auto info = std::make_unique<TimerInfo>();
    info->pm = this;
    info->control = control;
    info->id = id;
    info->internal = std::move(internal);
    // At least 1 ms: an interval of 0 would be due on every turn of the main loop and keep it
    // busy.
    info->source = g_timeout_source_new(std::max(1u, elapseMs));
    // The bare pointer stays good when m_timers grows, as the vector moves the owners and not the
    // records.
    g_source_set_callback(info->source, &CPaintManagerUI::OnTimer, info.get(), nullptr);
    // The context takes a reference of its own beside the one from the creation. That is why
    // killing a timer needs both calls: g_source_destroy takes the source off the context,
    // g_source_unref gives back ours.
    g_source_attach(info->source, m_context);
    m_timers.push_back(std::move(info));
    return true;
}

gboolean CPaintManagerUI::OnTimer(gpointer data) {
    // The handler may kill this very timer (freeing its record) or others:
    // read what is needed first.
    auto* info = static_cast<TimerInfo*>(data);
    CPaintManagerUI* pm = info->pm;
    CControlUI* control = info->control;
    unsigned id = info->id;
    if (info->internal) {
        // Called through a copy: if it kills its own timer, the record goes and would take the
        // running function with it.
        std::function<void()> fn = info->internal;
        DispatchScope scope(pm);
        fn();
    } else {
        pm->SendNotify(control, L"timer", id, 0);
    }
    // The timer repeats until it is killed. A source destroyed by its own handler does not run
    // again, whatever is answered here.
    return G_SOURCE_CONTINUE;
}

bool CPaintManagerUI::KillTimer(CControlUI* control, unsigned id) {
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if ((*it)->control == control && (*it)->id == id) {
            // SetTimer kills a timer with the same control and id before it adds one, so there is
            // one match at most and the search may end here.
            g_source_destroy((*it)->source);
            g_source_unref((*it)->source);
            m_timers.erase(it);
            return true;
        }
    }
    return false;
}

// Stops all timers of a control. ReapObjects relies on it: a source left running would hand a
// deleted control to OnTimer.
void CPaintManagerUI::KillTimer(CControlUI* control) {
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if ((*it)->control == control) {
            g_source_destroy((*it)->source);
            g_source_unref((*it)->source);
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
}

void CPaintManagerUI::RemoveAllTimers() {
    for (auto& t : m_timers) {
        g_source_destroy(t->source);
        g_source_unref(t->source);
    }
    m_timers.clear();
}

bool CPaintManagerUI::HasTimer(CControlUI* control, unsigned id) const {
    for (const auto& t : m_timers)
        if (t->control == control && t->id == id) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Focus, hover and input

void CPaintManagerUI::SetFocus(CControlUI* control) {
    if (control == m_pFocus) return;
    // A control of another manager, or one already taken out of its tree, cannot have the focus;
    // the present focus then stays as it is.
    if (control && control->GetManager() != this) return;
    DispatchScope scope(this);
    // Asks for a repaint of the old ring while m_pFocus still tells where it is.
    Invalidate(FocusRingRect());
    if (CControlUI* old = m_pFocus) {
        // Cleared before the event, so a handler that calls SetFocus itself does not send the old
        // control a second KillFocus.
        m_pFocus = nullptr;
        TEventUI ev;
        ev.Type = UiEventType::KillFocus;
        // The sender of KillFocus is the control that is to get the focus, or null when none is.
        ev.pSender = control;
        ev.ptMouse = m_ptLastMouse;
        old->Event(ev);
        if (m_pAccessibles) m_pAccessibles->FocusMoved(old, nullptr);
        SendNotify(old, L"killfocus");
    }
    // A hidden or disabled control does not get the focus, yet the old one has lost it by now: the
    // window is then left without a focused control.
    if (control && control->IsVisible() && control->IsEnabled()) {
        m_pFocus = control;
        TEventUI ev;
        ev.Type = UiEventType::SetFocus;
        ev.pSender = control;
        ev.ptMouse = m_ptLastMouse;
        control->Event(ev);
        if (m_pAccessibles) m_pAccessibles->FocusMoved(nullptr, control);
        SendNotify(control, L"setfocus");
        Invalidate(FocusRingRect());
    }
}

namespace {

// FocusRingRect widens the control's rectangle by this much on each side, and Render strokes a
// line of the same width into that border.
constexpr int kRingWidth = 2;

} // namespace

bool CPaintManagerUI::FocusNext(bool forward) {
    if (!m_pRoot) return false;
    DispatchScope scope(this);
    // The layout is brought up to date first, so the stops are gathered from controls that are in
    // place.
    UpdateLayout();
    const uikit::FocusOrder order = uikit::TabOrder(m_pRoot, m_pFocus);
    const size_t n = order.stops.size();
    if (n == 0) return false;
    size_t next = forward ? 0 : n - 1;
    // Wraps at both ends. With 5 stops, forward from stop 4 gives 5 % 5 = 0 and back from stop 0
    // gives 4 % 5 = 4. When the focused control is no stop itself, at is the stop that follows it:
    // with at = 2, forward goes to 2 and back to 1.
    if (m_pFocus) next = forward ? (order.onStop ? order.at + 1 : order.at) % n : (order.at + n - 1) % n;
    SetKeyboardFocus(order.stops[next]);
    return true;
}

// Moves the focus among the stops inside one control and answers false at its ends rather than
// wrapping, so the caller can tell that there was nowhere to go.
bool CPaintManagerUI::FocusNextWithin(CControlUI* scope, bool forward) {
    if (!m_pRoot || !scope) return false;
    DispatchScope dispatch(this);
    UpdateLayout();
    uikit::FocusOrder order = uikit::TabOrder(m_pRoot, m_pFocus);
    // The scope's stops are one run of the window's.
    const auto inScope = [scope](CControlUI* c) {
        for (; c; c = c->GetParent())
            if (c == scope) return true;
        return false;
    };
    const auto first = std::find_if(order.stops.begin(), order.stops.end(), inScope);
    const auto last = std::find_if_not(first, order.stops.end(), inScope);
    // The run is [begin, end). Stops 2, 3 and 4 give begin = 2 and end = 5: forward from 4 and
    // back from 2 are refused below. Without a stop in the scope both equal the count of stops,
    // and the test for a focus outside the run ends the call.
    const size_t begin = static_cast<size_t>(first - order.stops.begin());
    const size_t end = static_cast<size_t>(last - order.stops.begin());
    if (!order.onStop || order.at < begin || order.at >= end) return false;
    if (forward ? order.at + 1 >= end : order.at == begin) return false;
    SetKeyboardFocus(order.stops[forward ? order.at + 1 : order.at - 1]);
    return true;
}

void CPaintManagerUI::SetKeyboardFocus(CControlUI* control) {
    // Turned on before the focus moves, so SetFocus already finds the ring's rectangle and has
    // both its old and its new place repainted.
    ShowFocusRing(true);
    SetFocus(control);
    // The focus may have been refused, or a handler may have passed it on; nothing is scrolled for
    // a control that does not have it.
    if (!control || m_pFocus != control) return;
    uikit::ScrollIntoView(control);
    // Scrolling may have moved the control, so the place SetFocus asked to repaint need no longer
    // be where the ring is.
    Invalidate(FocusRingRect());
}

void CPaintManagerUI::DropFocus(CControlUI* leaving) {
    SetFocus(uikit::ListAround(leaving));  // no control when that list does not take it
}

void CPaintManagerUI::ShowFocusRing(bool show) {
    if (m_bFocusRing == show) return;
    // FocusRingRect is empty while the ring is off, so the place to repaint is taken while it is
    // on: before the change when hiding, after it when showing.
    const UiRect before = FocusRingRect();
    m_bFocusRing = show;
    Invalidate(show ? FocusRingRect() : before);
}

UiRect CPaintManagerUI::FocusRingRect() const {
    if (!m_bFocusRing || !m_pFocus || !m_pFocus->IsShownInWindow()) return UiRect{};
    // Around what shows of the control inside the containers that clip it.
    UiRect rc = m_pFocus->GetPos();
    // Cuts the control down to what its containers let through: one from y 10 to 110 in a list
    // that starts at 60 keeps 60 to 110.
    for (CControlUI* p = m_pFocus->GetParent(); p && !rc.IsEmpty(); p = p->GetParent()) rc = rc.Intersect(p->GetPos());
    // Must come before the widening below, which would turn the empty rectangle of a control
    // scrolled out of sight into a small visible box.
    if (rc.IsEmpty()) return rc;
    UiRect ring{rc.left - kRingWidth, rc.top - kRingWidth, rc.right + kRingWidth, rc.bottom + kRingWidth};
    // Kept inside the window: a control at x 0 to 50 gives -2 to 52, which is cut to 0 to 52.
    return ring.Intersect(UiRect{0, 0, m_szClient.cx, m_szClient.cy});
}

void CPaintManagerUI::AddHoverZone(CControlUI* control) {
    for (const HoverZone& z : m_hoverZones)
        if (z.control == control) return;
    // A new zone starts as not inside, so if the pointer is already over it, the next
    // TrackHoverZones sends it a MouseEnter.
    m_hoverZones.push_back(HoverZone{control, false});
}

void CPaintManagerUI::RemoveHoverZone(CControlUI* control) {
    m_hoverZones.erase(std::remove_if(m_hoverZones.begin(), m_hoverZones.end(),
                                      [control](const HoverZone& z) { return z.control == control; }),
                       m_hoverZones.end());
}

bool CPaintManagerUI::IsHoverZone(const CControlUI* control) const {
    return std::any_of(m_hoverZones.begin(), m_hoverZones.end(),
                       [control](const HoverZone& z) { return z.control == control; });
}

// Moves the hover from one control to another: first MouseLeave to the old one, then MouseEnter to
// the new one. The callers hold a DispatchScope, so a control released by the first handler still
// exists when it is asked for its manager.
void CPaintManagerUI::SetHover(CControlUI* control, UiPoint pt, unsigned keyState) {
    if (control == m_pEventHover) return;
    TEventUI ev;
    ev.ptMouse = pt;
    ev.wKeyState = keyState;
    ev.dwTimestamp = static_cast<uint32_t>(g_get_monotonic_time() / 1000);
    CControlUI* old = m_pEventHover;
    // Cleared first, so while the old control handles MouseLeave no control counts as hovered.
    m_pEventHover = nullptr;
    // Hover zones hear the pointer by their rectangle (TrackHoverZones).
    if (old && !IsHoverZone(old)) {
        ev.Type = UiEventType::MouseLeave;
        ev.pSender = old;
        old->Event(ev);
    }
    // The leave handler may have taken the new control out of the tree; it then gets neither the
    // hover nor an event.
    if (control && control->GetManager() == this) {
        m_pEventHover = control;
        if (!IsHoverZone(control)) {
            ev.Type = UiEventType::MouseEnter;
            ev.pSender = control;
            control->Event(ev);
        }
    }
}

// Called with the pointer's last point before each move, too: a zone that
// something showed under a pointer that has not moved since (the wide
// navigation bar, opened by the narrow one's handler) hears it come in
// before it hears it go.
void CPaintManagerUI::TrackHoverZones(UiPoint pt, unsigned keyState) {
    // A zone's handler may show, hide or remove zones: each is looked up
    // again before its turn, laid out as it is then.
    std::vector<CControlUI*> zones;
    for (const HoverZone& z : m_hoverZones) zones.push_back(z.control);
    for (CControlUI* c : zones) {
        auto it = std::find_if(m_hoverZones.begin(), m_hoverZones.end(),
                               [c](const HoverZone& z) { return z.control == c; });
        if (it == m_hoverZones.end()) continue;
        UpdateLayout();
        // Decided by the rectangle alone, so a zone keeps the pointer while it is over a control
        // inside the zone; the ordinary hover would leave it there.
        const bool inside = c->IsVisible() && c->GetPos().Contains(pt);
        if (inside == it->inside) continue;
        // Stored before the event: the handler may change m_hoverZones, after which the iterator
        // must not be used.
        it->inside = inside;
        TEventUI ev;
        ev.Type = inside ? UiEventType::MouseEnter : UiEventType::MouseLeave;
        ev.pSender = c;
        ev.ptMouse = pt;
        ev.wKeyState = keyState;
        ev.dwTimestamp = static_cast<uint32_t>(g_get_monotonic_time() / 1000);
        c->Event(ev);
    }
}

bool CPaintManagerUI::MouseMove(UiPoint pt, unsigned keyState) {
    DispatchScope scope(this);
    TrackHoverZones(m_ptLastMouse, keyState);
    m_ptLastMouse = pt;
    CControlUI* target = FindControl(pt);
    SetHover(target, pt, keyState);
    TrackHoverZones(pt, keyState);
    TEventUI ev;
    ev.Type = UiEventType::MouseMove;
    ev.ptMouse = pt;
    ev.wKeyState = keyState;
    // While a button is held the pressed control gets the moves, even with the pointer far outside
    // it, so it can follow a drag. The hover was still brought up to date above.
    if (m_pEventClick) {
        ev.pSender = m_pEventClick;
        m_pEventClick->Event(ev);
        return true;
    }
    if (m_pEventHover) {
        ev.pSender = m_pEventHover;
        m_pEventHover->Event(ev);
        return true;
    }
    return false;
}

bool CPaintManagerUI::ButtonDown(UiPoint pt, unsigned keyState) {
    DispatchScope scope(this);
    // The ring belongs to keyboard use; SetKeyboardFocus turns it on again.
    ShowFocusRing(false);
    m_ptLastMouse = pt;
    CControlUI* target = FindControl(pt);
    if (!target) {
        // A press where no control is takes the focus away, and the false answer tells the window
        // that the press was not used.
        SetFocus(nullptr);
        return false;
    }
    SetHover(target, pt, keyState);
    target->SetFocus();
    if (target->GetManager() != this) return true;  // removed by a focus handler
    // Remembered until ButtonUp, which goes to this control wherever the pointer is by then.
    // ReapObjects clears it if the control is removed in between.
    m_pEventClick = target;
    TEventUI ev;
    ev.Type = UiEventType::ButtonDown;
    ev.pSender = target;
    ev.ptMouse = pt;
    ev.wKeyState = keyState;
    target->Event(ev);
    return true;
}

bool CPaintManagerUI::ButtonUp(UiPoint pt, unsigned keyState) {
    DispatchScope scope(this);
    m_ptLastMouse = pt;
    CControlUI* target = m_pEventClick;
    // Cleared before the event, so a handler that runs a loop of its own or opens a menu does not
    // leave the control pressed.
    m_pEventClick = nullptr;
    if (!target) return false;
    TEventUI ev;
    ev.Type = UiEventType::ButtonUp;
    ev.pSender = target;
    ev.ptMouse = pt;
    ev.wKeyState = keyState;
    target->Event(ev);
    return true;
}

bool CPaintManagerUI::DoubleClick(UiPoint pt, unsigned keyState) {
    DispatchScope scope(this);
    m_ptLastMouse = pt;
    CControlUI* target = FindControl(pt);
    if (!target) return false;
    // Counts as a press too, so the moves and the release that follow reach this control.
    m_pEventClick = target;
    TEventUI ev;
    ev.Type = UiEventType::DblClick;
    ev.pSender = target;
    ev.ptMouse = pt;
    ev.wKeyState = keyState;
    target->Event(ev);
    return true;
}

bool CPaintManagerUI::RButtonDown(UiPoint pt, unsigned keyState) {
    DispatchScope scope(this);
    m_ptLastMouse = pt;
    CControlUI* target = FindControl(pt);
    if (!target) return false;
    target->SetFocus();
    if (target->GetManager() != this) return true;
    TEventUI ev;
    ev.Type = UiEventType::RButtonDown;
    ev.pSender = target;
    ev.ptMouse = pt;
    ev.wKeyState = keyState;
    target->Event(ev);
    // The handler of the press may have removed the control; the menu request is then dropped,
    // though the click still counts as used.
    if (target->GetManager() != this) return true;
    ev.Type = UiEventType::ContextMenu;
    target->Event(ev);
    return true;
}

bool CPaintManagerUI::Wheel(UiPoint pt, bool down, unsigned keyState) {
    DispatchScope scope(this);
    m_ptLastMouse = pt;
    // The wheel goes to the control under the pointer, not to the one with the focus.
    CControlUI* target = FindControl(pt);
    if (!target) return false;
    TEventUI ev;
    ev.Type = UiEventType::ScrollWheel;
    ev.pSender = target;
    ev.ptMouse = pt;
    ev.wKeyState = keyState;
    ev.wParam = down ? SB_LINEDOWN : SB_LINEUP;
    target->Event(ev);
    return true;
}

void CPaintManagerUI::MouseLeaveWindow() {
    DispatchScope scope(this);
    // As in MouseMove, the zones first hear of the last point: one that was shown under a resting
    // pointer gets its MouseEnter before the MouseLeave sent below.
    TrackHoverZones(m_ptLastMouse, 0);
    m_ptLastMouse = kNowhere;
    SetHover(nullptr, kNowhere, 0);
    TrackHoverZones(kNowhere, 0);
}

// Brings the hover up to date when the controls have moved under a resting pointer. True when
// another control, or none, is hovered now; after MouseLeaveWindow there is no point to test and
// nothing happens.
bool CPaintManagerUI::RefreshHover() {
    if (m_ptLastMouse.x == kNowhere.x && m_ptLastMouse.y == kNowhere.y) return false;
    UpdateLayout();
    CControlUI* target = FindControl(m_ptLastMouse);
    if (target == m_pEventHover) return false;
    DispatchScope scope(this);
    SetHover(target, m_ptLastMouse, 0);
    return true;
}

bool CPaintManagerUI::KeyDown(int key, unsigned keyState) { return SendKeyEvent(UiEventType::KeyDown, key, keyState); }
bool CPaintManagerUI::KeyUp(int key, unsigned keyState) { return SendKeyEvent(UiEventType::KeyUp, key, keyState); }
bool CPaintManagerUI::Char(int ch, unsigned keyState) { return SendKeyEvent(UiEventType::Char, ch, keyState); }

// Keys go to the focused control only; without one the window keeps them.
bool CPaintManagerUI::SendKeyEvent(UiEventType type, int key, unsigned keyState) {
    if (!m_pFocus) return false;
    DispatchScope scope(this);
    TEventUI ev;
    ev.Type = type;
    ev.pSender = m_pFocus;
    ev.chKey = key;
    ev.wKeyState = keyState;
    ev.ptMouse = m_ptLastMouse;
    m_pFocus->Event(ev);
    // True says that a focused control got the key, not that it had a use for it.
    return true;
}

// ---------------------------------------------------------------------------
// Window attributes, fonts, images

void CPaintManagerUI::SetInitSize(int cx, int cy) {
    m_szInitWindowSize = UiSize{cx, cy};
    // The initial size stands in for the client size until one has been set; a real size is not
    // overwritten.
    if (m_szClient.cx == 0 && m_szClient.cy == 0) SetClientSize(cx, cy);
}

void CPaintManagerUI::SetClientSize(int cx, int cy) {
    if (m_szClient == UiSize{cx, cy}) return;
    // Negative sizes count as 0, so the layout never starts from an inverted rectangle.
    m_szClient = UiSize{std::max(0, cx), std::max(0, cy)};
    NeedUpdate();
}

void CPaintManagerUI::SetLayeredImage(const std::wstring& image) {
    m_sLayeredImage = image;
    Invalidate();
}

void CPaintManagerUI::AddDefaultAttributeList(const std::wstring& controlName, const std::wstring& list) {
    m_defaultAttrs[controlName] = list;
}

std::wstring CPaintManagerUI::GetDefaultAttributeList(const std::wstring& controlName) const {
    auto it = m_defaultAttrs.find(controlName);
    return it == m_defaultAttrs.end() ? std::wstring() : it->second;
}

namespace {

PangoFontDescription* MakeFontDesc(const TFontInfo& f) {
    // The layout's family first, then a Chinese font that is installed.
    std::string families = uikit::Utf8(f.family);
    // Pango tries a comma-separated list from left to right, so the family of the layout wins
    // where it has the glyph. An empty one is left out together with its comma.
    if (!families.empty()) families += ",";
    families += "WenQuanYi Micro Hei,sans-serif";
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, families.c_str());
    // An absolute size is in device units and not in points: 12 gives 12 * 1024 Pango units, which
    // is 12 pixels. Sizes below 1 are raised to 1.
    pango_font_description_set_absolute_size(d, std::max(1, f.size) * PANGO_SCALE);
    pango_font_description_set_weight(d, f.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

} // namespace

void CPaintManagerUI::AddFont(int id, const std::wstring& family, int size, bool bold, bool underline, bool italic,
                              bool isDefault) {
    TFontInfo& f = m_fonts[id];
    // An id used before is overwritten in place, so its old description has to be freed here; the
    // fonts left at the end are freed by the destructor.
    if (f.desc) pango_font_description_free(f.desc);
    f.family = family;
    f.size = size > 0 ? size : 12;
    f.bold = bold;
    f.underline = underline;
    f.italic = italic;
    f.desc = MakeFontDesc(f);
    // The first font added serves as the default until another one claims that place. A negative
    // m_defaultFontId means that there is none yet.
    if (isDefault || m_defaultFontId < 0) m_defaultFontId = id;
}

const TFontInfo* CPaintManagerUI::GetDefaultFont() const {
    auto it = m_fonts.find(m_defaultFontId);
    if (it != m_fonts.end()) return &it->second;
    // Without a default font a built-in one is made on first need and kept for the later calls, so
    // this never answers null.
    if (!m_fallbackFont.desc) {
        m_fallbackFont.family = L"WenQuanYi Micro Hei";
        m_fallbackFont.size = 12;
        m_fallbackFont.desc = MakeFontDesc(m_fallbackFont);
    }
    return &m_fallbackFont;
}

const TFontInfo* CPaintManagerUI::GetFont(int index) const {
    auto it = m_fonts.find(index);
    // An unknown index, such as the -1 a list starts with, gives the default font, so callers need
    // not test for null.
    return it != m_fonts.end() ? &it->second : GetDefaultFont();
}

namespace {

// Copies a pixbuf into a new cairo surface that the caller owns. The pixbuf has bytes in the order
// red, green, blue and perhaps alpha, with plain colours; cairo wants 32-bit pixels in the
// machine's byte order, with the colours multiplied by alpha.
cairo_surface_t* SurfaceFromPixbuf(GdkPixbuf* pixbuf) {
    const int w = gdk_pixbuf_get_width(pixbuf);
    const int h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool hasAlpha = gdk_pixbuf_get_has_alpha(pixbuf);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // Cairo asks for a flush before its pixels are touched directly and for
    // cairo_surface_mark_dirty afterwards.
    cairo_surface_flush(s);
    unsigned char* dst = cairo_image_surface_get_data(s);
    const int dstStride = cairo_image_surface_get_stride(s);
    const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
    const int srcStride = gdk_pixbuf_get_rowstride(pixbuf);
    // Straight from the pixbuf's rows: most pictures (photographs, JPEG) have
    // no alpha, and most pixels of the others are opaque, so neither an
    // alpha copy of the picture nor a division per channel is needed for them.
    for (int y = 0; y < h; ++y) {
        // Both pictures may pad their rows, so each row is found by its stride and not by width
        // times pixel size.
        const guchar* sp = src + static_cast<ptrdiff_t>(y) * srcStride;
        // Cairo's pixel rows are bytes of 32-bit pixels.
        auto* dp = reinterpret_cast<uint32_t*>(dst + static_cast<ptrdiff_t>(y) * dstStride);
        for (int x = 0; x < w; ++x, sp += channels) {
            const uint32_t a = hasAlpha ? sp[3] : 255;
            if (a == 255) {
                dp[x] = 0xFF000000u | (uint32_t{sp[0]} << 16) | (uint32_t{sp[1]} << 8) | sp[2];
            } else {
                // Alpha 128 and red 200 give 200 * 128 / 255 = 100, so a pure red pixel is stored
                // as 0x80640000. The division rounds down, which keeps each colour at or below
                // alpha, as cairo requires.
                const uint32_t r = sp[0] * a / 255, g = sp[1] * a / 255, b = sp[2] * a / 255;
                dp[x] = (a << 24) | (r << 16) | (g << 8) | b;
            }
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

} // namespace

namespace uikit {

// Decodes a whole image file held in memory. The caller owns the surface; on failure it is null
// and width and height stay as they were.
cairo_surface_t* DecodeImage(const std::string& bytes, int* width, int* height) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* err = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, platform::AsBytes(bytes.data()), bytes.size(), &err);
    // A failed write leaves an error behind; it is freed and set back to null because the close
    // below needs an empty one.
    if (err) {
        g_error_free(err);
        err = nullptr;
    }
    // The loader has to be closed even after a failed write, so the close stands before the && and
    // is always run.
    ok = gdk_pixbuf_loader_close(loader, &err) && ok;
    if (err) g_error_free(err);
    // The pixbuf belongs to the loader, so its pixels and sizes are copied out before the loader
    // is given back.
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    cairo_surface_t* surface = nullptr;
    if (pixbuf) {
        surface = SurfaceFromPixbuf(pixbuf);
        *width = gdk_pixbuf_get_width(pixbuf);
        *height = gdk_pixbuf_get_height(pixbuf);
    }
    g_object_unref(loader);
    return surface;
}

cairo_surface_t* SurfaceFromPixbufCopy(GdkPixbuf* pixbuf) { return SurfaceFromPixbuf(pixbuf); }

// Reads an image file: from the skin first, else from disk as given.
bool ReadImageBytes(const std::wstring& path, std::string& bytes) {
    if (CPaintManagerUI::ReadResource(path, bytes)) return true;
    std::string file = Utf8(path);
    // For the search on disk only, backslashes become slashes: "res\a.png" is opened as
    // "res/a.png". The skin was asked with the path as it was given.
    std::replace(file.begin(), file.end(), '\\', '/');
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    bytes = ss.str();
    return true;
}

} // namespace uikit

const TImageInfo* CPaintManagerUI::GetImageEx(const std::wstring& path) {
    if (path.empty()) return nullptr;
    // The path as written is the key, so two spellings of the same file are loaded and kept twice.
    auto it = m_images.find(path);
    if (it != m_images.end()) return it->second.get();
    auto info = std::make_unique<TImageInfo>();
    // Failures are not remembered: asking again for a missing image reads the store and the disk
    // again.
    if (!uikit::ReadImageBytes(path, info->bytes)) return nullptr;
    // A picture that was decoded beforehand is taken over; otherwise it is decoded here, which
    // holds up the caller.
    info->surface = uikit::TakeDecodedAhead(path, info->bytes, &info->width, &info->height);
    if (!info->surface) info->surface = uikit::DecodeImage(info->bytes, &info->width, &info->height);
    if (!info->surface) return nullptr;
    // The cache owns the record. The pointer stays good until RemoveImage or RemoveAllImages drops
    // it, so it should not be kept across those calls.
    const TImageInfo* raw = info.get();
    m_images.emplace(path, std::move(info));
    return raw;
}

TImageInfo::~TImageInfo() {
    if (surface) cairo_surface_destroy(surface);
    for (const Shrunk& s : shrunk) cairo_surface_destroy(s.surface);
}

void CPaintManagerUI::RemoveImage(const std::wstring& path) { m_images.erase(path); }

void CPaintManagerUI::RemoveAllImages() { m_images.clear(); }

UiSize CPaintManagerUI::MeasureText(const std::wstring& text, int font, int width, unsigned style) const {
    return uikit::MeasureText(this, text, font, width, style);
}

// ---------------------------------------------------------------------------
// Layout and painting

void CPaintManagerUI::NeedUpdate() {
    m_bUpdateNeeded = true;
    // During a layout no repaint is asked for: the flag alone makes UpdateLayout add another pass.
    if (!m_bInLayout) Invalidate();
}

void CPaintManagerUI::UpdateLayout() {
    // A handler run by the layout may come back here, for instance through FindControl with a
    // point; it then works with the positions as they are so far.
    if (!m_bUpdateNeeded || !m_pRoot || m_bInLayout) return;
    m_bInLayout = true;
    // A control may ask for another pass while it is placed (a handler of
    // the size event moving a child); three passes settle every such case.
    for (int pass = 0; pass < 3 && m_bUpdateNeeded; ++pass) {
        // Cleared before the controls are placed, so a request made meanwhile is seen by the loop
        // condition.
        m_bUpdateNeeded = false;
        m_pRoot->SetPos(UiRect{0, 0, m_szClient.cx, m_szClient.cy}, false);
    }
    // A request still open after the third pass is dropped; two controls that keep moving each
    // other would otherwise never let the layout end.
    m_bUpdateNeeded = false;
    m_bInLayout = false;
    // Native widgets are moved last, when the rectangles they follow are final.
    UpdateNativeControls();
}

void CPaintManagerUI::Invalidate() {
    if (m_pWindow) m_pWindow->InvalidateRect(UiRect{0, 0, m_szClient.cx, m_szClient.cy});
}

void CPaintManagerUI::Invalidate(const UiRect& rc) {
    if (m_pWindow) m_pWindow->InvalidateRect(rc);
}

void CPaintManagerUI::Render(cairo_t* cr, const UiRect& paintRect) {
    UpdateLayout();
    UiRect client{0, 0, m_szClient.cx, m_szClient.cy};
    cairo_save(cr);
    if (m_szRoundCorner.cx > 0 || m_szRoundCorner.cy > 0) {
        // The clip holds for all that is drawn below, focus ring included, until cairo_restore.
        uikit::RoundRectPath(cr, client, m_szRoundCorner.cx, m_szRoundCorner.cy);
        cairo_clip(cr);
    }
    if (!m_sLayeredImage.empty()) uikit::DrawImage(cr, this, client, paintRect, m_sLayeredImage);
    if (m_pRoot) m_pRoot->DoPaint(cr, paintRect);
    const UiRect ring = FocusRingRect();
    if (!ring.Intersect(paintRect).IsEmpty()) {
        // Above everything the control holds (a list's rows, an edit's text).
        uikit::SetSourceColor(cr, kFocusRingColor);
        cairo_set_line_width(cr, kRingWidth);
        // A stroke lies half on each side of its path, so the path is drawn in by half the width.
        // A ring from 10,10 to 50,30 gets a path from 11,11 of 38 by 18, and the ink ends exactly
        // at the ring's edges.
        cairo_rectangle(cr, ring.left + kRingWidth / 2.0, ring.top + kRingWidth / 2.0, ring.Width() - kRingWidth,
                        ring.Height() - kRingWidth);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

cairo_surface_t* CPaintManagerUI::RenderToSurface() {
    UpdateLayout();
    // A window without a size still gives a surface of 1 by 1. The surface starts out transparent
    // and belongs to the caller.
    int w = std::max(1, m_szClient.cx);
    int h = std::max(1, m_szClient.cy);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    Render(cr, UiRect{0, 0, w, h});
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

bool CPaintManagerUI::SaveToPng(const std::string& fileName) {
    cairo_surface_t* s = RenderToSurface();
    bool ok = cairo_surface_write_to_png(s, fileName.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

namespace {

// The children of a container in the order it paints them: the laid-out
// ones, then the floating ones, then its scroll bars.
std::vector<CControlUI*> PaintOrder(CContainerUI* container) {
    std::vector<CControlUI*> order;
    // Two passes over the children: with A floating and B and C laid out, the order is B, C, A.
    // The scroll bars follow, so they lie above all of them.
    for (bool floats : {false, true})
        for (int i = 0; i < container->GetCount(); ++i)
            if (container->GetItemAt(i)->IsFloat() == floats) order.push_back(container->GetItemAt(i));
    for (CControlUI* bar : {static_cast<CControlUI*>(container->GetVerticalScrollBar()),
                            static_cast<CControlUI*>(container->GetHorizontalScrollBar())})
        if (bar) order.push_back(bar);
    return order;
}

bool AnyInk(cairo_surface_t* alpha) {
    cairo_surface_flush(alpha);
    const unsigned char* data = cairo_image_surface_get_data(alpha);
    const int stride = cairo_image_surface_get_stride(alpha);
    const int w = cairo_image_surface_get_width(alpha), h = cairo_image_surface_get_height(alpha);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (data[y * stride + x]) return true;
    return false;
}

} // namespace

// Tells whether something painted after the control leaves ink inside rc. It climbs from the
// control to the root; at each level the siblings later in the paint order lie above it. They are
// really painted, so a sibling that overlaps rc but draws nothing there does not count.
bool CPaintManagerUI::IsPaintedOver(CControlUI* control, const UiRect& rc) {
    if (rc.IsEmpty()) return false;
    // What lies above paints into an alpha mask of rc; any ink there covers it.
    cairo_surface_t* mask = nullptr;
    cairo_t* cr = nullptr;
    bool covered = false;
    for (CControlUI* c = control; c->GetParent() && !covered; c = c->GetParent()) {
        auto* parent = static_cast<CContainerUI*>(c->GetParent()->GetInterface(L"Container"));
        if (!parent) continue;  // only containers paint children one after another
        std::vector<CControlUI*> order = PaintOrder(parent);
        auto above = std::find(order.begin(), order.end(), c);
        if (above == order.end()) continue;
        for (++above; above != order.end() && !covered; ++above) {
            CControlUI* s = *above;
            if (!s->IsOwnVisible() || s->GetPos().Intersect(rc).IsEmpty()) continue;
            // Made for the first sibling that touches rc, so the usual case of nothing lying above
            // costs no surface.
            if (!mask) {
                mask = cairo_image_surface_create(CAIRO_FORMAT_A8, rc.Width(), rc.Height());
                cr = cairo_create(mask);
                // Moves the top left corner of rc to that of the mask: with rc at 100,40 the
                // window point 105,42 falls on 5,2.
                cairo_translate(cr, -rc.left, -rc.top);
            }
            s->DoPaint(cr, rc);
            // Tested after each sibling, so the loops end with the first ink and the rest is not
            // painted.
            covered = AnyInk(mask);
        }
    }
    if (cr) cairo_destroy(cr);
    if (mask) cairo_surface_destroy(mask);
    return covered;
}

void CPaintManagerUI::AddNativeControl(CControlUI* control) {
    if (std::find(m_nativeControls.begin(), m_nativeControls.end(), control) == m_nativeControls.end())
        m_nativeControls.push_back(control);
    // Without a layer there is nowhere to put a widget yet; SetNativeLayer then sees to it for all
    // the controls listed.
    if (m_nativeLayer) control->UpdateNativeWidget();
}

void CPaintManagerUI::RemoveNativeControl(CControlUI* control) {
    auto it = std::find(m_nativeControls.begin(), m_nativeControls.end(), control);
    // Just forgets the control: its widget is not destroyed here, unlike in ReapObjects.
    if (it != m_nativeControls.end()) m_nativeControls.erase(it);
}

void CPaintManagerUI::SetNativeLayer(GtkWidget* layer) {
    // The objects are children of the layer's: they go with it.
    if (layer != m_nativeLayer) m_pAccessibles.reset();
    if (!layer)
        for (CControlUI* c : m_nativeControls) c->DestroyNativeWidget();
    // The controls stay listed when the layer goes, so a later layer gets their widgets from the
    // update below.
    m_nativeLayer = layer;
    UpdateNativeControls();
}

void CPaintManagerUI::UpdateNativeControls() {
    if (!m_nativeLayer) return;
    // Works on a copy, because an update may add or remove native controls.
    std::vector<CControlUI*> controls = m_nativeControls;
    for (CControlUI* c : controls) c->UpdateNativeWidget();
}
