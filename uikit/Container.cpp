/*
 * Implements the container base class of the UI tree and its stacking, tiling and tab variants:
 * they own their child controls, place them inside a content rectangle, and scroll, paint and
 * hit-test them. A layout pass enters through SetPos, which builds children still owed by a
 * builder, calls the virtual LayoutChildren for the placing, then sizes the scroll bars from the
 * extent it returns, repeating once if a bar came or went. Children can be made late: m_pPending
 * holds a builder yet to run, and m_pBuiltBy holds one that has run and whose children may still
 * be dropped and made again. Handing a child to outside code through an index, a count or a name
 * clears m_pBuiltBy, so that child is no longer dropped behind its holder's back.
 */
#include "uikit/Container.h"

#include <algorithm>

#include "uikit/PaintManager.h"
#include "uikit/Render.h"
#include "uikit/ScrollBar.h"

namespace {

// The lower bound is applied last and so wins when the bounds cross: Clamp(50, 80, 60) gives 80. A
// minimum size therefore beats a smaller maximum.
int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

// One stacked child during StackChildren: its wanted size and its share
// along the stacking axis.
struct StackSlot {
    CControlUI* c;
    // The size as EstimateSize gave it, not yet clamped. A zero along the stacking axis marks a
    // child that takes a share of the room left over.
    UiSize sz;
    int main = 0;
    bool stretch = false;
};

// The room of the last outermost stacking, lent to the next: a list of
// thousands of rows would otherwise ask the allocator for it at every layout.
// A stacking inside a stacking finds it taken and uses a list of its own.
thread_local std::vector<StackSlot> t_stackRoom;

// What a container's parent lays it out by: a container that built its
// children while being placed changed nothing its parent placed it by
// unless one of these moved.
struct PlacedBy {
    // Any further property that a parent's layout comes to read from a child must be recorded here
    // too. Otherwise Build would take back a layout request that the parent really needs.
    explicit PlacedBy(const CControlUI* c)
        : visible(c->IsOwnVisible()), isFloat(c->IsFloat()), xy(c->GetFixedXY()),
          fixed{c->GetFixedWidth(), c->GetFixedHeight()}, min{c->GetMinWidth(), c->GetMinHeight()},
          max{c->GetMaxWidth(), c->GetMaxHeight()}, padding(c->GetPadding()) {}
    bool operator==(const PlacedBy&) const = default;
    bool visible;
    bool isFloat;
    UiSize xy, fixed, min, max;
    UiRect padding;
};

} // namespace

CContainerUI::CContainerUI() = default;

// The container owns its children and both scroll bars. A builder that has not run is dropped
// without being called, so destroying an unbuilt row makes no controls.
CContainerUI::~CContainerUI() {
    // Children go first, while their manager still knows them.
    m_pPending.reset();
    for (CControlUI* c : m_items) delete c;
    m_items.clear();
    delete m_pVerticalScrollBar;
    delete m_pHorizontalScrollBar;
}

std::wstring CContainerUI::GetClass() const { return L"Container"; }

// The result is an untyped pointer, so the caller must cast it to the class it named. The searches
// below ask each child for "Container" to learn whether they can go deeper.
void* CContainerUI::GetInterface(const std::wstring& name) {
    if (name == L"Container" || name == L"IContainer") return this;
    return CControlUI::GetInterface(name);
}

void CContainerUI::HandOut() const {
    // Children that exist for the asker exist in the tree.
    if (m_pPending) const_cast<CContainerUI*>(this)->Build(false);
    // The caller may now keep a pointer or an index to a child, so the recipe for making the
    // children again is given up and DropBuiltChildren will refuse from here on.
    m_pBuiltBy.reset();
}

// Counting is not a passive read: it builds waiting children and makes them permanent, even though
// the method is const.
int CContainerUI::GetCount() const {
    HandOut();
    return static_cast<int>(m_items.size());
}

// Unlike GetCount, this keeps m_pBuiltBy, so the children stay droppable. The list and its
// pointers must not be kept past the reading, since DropBuiltChildren may release them.
const std::vector<CControlUI*>& CContainerUI::ChildrenForReading() {
    Build(false);
    return m_items;
}

CControlUI* CContainerUI::GetItemAt(int index) const {
    // A negative index is turned away before GetCount runs and so builds nothing; any other index
    // builds the waiting children first.
    if (index < 0 || index >= GetCount()) return nullptr;
    return m_items[index];
}

// Each child carries its last known position as a hint, trusted only if that slot really holds the
// child. Inserting or erasing can therefore leave stale hints behind, and the next lookup that
// misses repairs them all in one pass. Nothing is built here: a control that is not yet in the
// list gives -1.
int CContainerUI::GetItemIndex(CControlUI* control) const {
    if (!control) return -1;
    const int hint = control->m_iItemIndex;
    if (hint >= 0 && hint < static_cast<int>(m_items.size()) && m_items[hint] == control) return hint;
    // Children moved since they were numbered: all are numbered again, at
    // the cost of the search this replaces.
    int found = -1;
    // The loop does not stop at the match, because the children after it need fresh numbers too.
    for (int i = 0; i < static_cast<int>(m_items.size()); ++i) {
        m_items[i]->m_iItemIndex = i;
        if (m_items[i] == control) found = i;
    }
    return found;
}

// newIndex is the position in the finished list. Moving A to 2 in A, B, C, D first leaves B, C, D
// and then gives B, C, A, D. No numbers are updated here; GetItemIndex notices the mismatch.
bool CContainerUI::SetItemIndex(CControlUI* control, int newIndex) {
    int old = GetItemIndex(control);
    if (old < 0 || newIndex < 0 || newIndex >= GetCount()) return false;
    m_items.erase(m_items.begin() + old);
    m_items.insert(m_items.begin() + newIndex, control);
    NeedUpdate();
    AccessibleChanged(UiAccessChange::Children);
    return true;
}

bool CContainerUI::Add(CControlUI* control) { return AddAt(control, GetCount()); }

// Takes ownership of the control on success; on false the caller still owns it. Null, the
// container itself, a control that is already a child and an index outside 0 to the count are
// refused.
bool CContainerUI::AddAt(CControlUI* control, int index) {
    // Children still owed come first, so that index counts them and the new control lands among
    // them where the caller expects.
    BuildChildren();
    if (!control || index < 0 || index > GetCount() || control == this) return false;
    if (control->GetParent() == this && GetItemIndex(control) >= 0) return false;
    m_items.insert(m_items.begin() + index, control);
    control->m_iItemIndex = index;
    control->SetManager(m_pManager, this, m_pManager != nullptr);
    // The child inherits the visibility in effect here, which also takes in hidden ancestors,
    // without its own visible setting being changed.
    control->SetInternVisible(IsVisible());
    NeedUpdate();
    AccessibleChanged(UiAccessChange::Children);
    return true;
}

bool CContainerUI::Remove(CControlUI* control) {
    int index = GetItemIndex(control);
    return index >= 0 && RemoveAt(index);
}

// Ends the container's ownership: the control goes to the manager if there is one and is deleted
// at once otherwise. Either way the caller must not use the pointer afterwards.
bool CContainerUI::RemoveAt(int index) {
    CControlUI* c = GetItemAt(index);
    if (!c) return false;
    m_items.erase(m_items.begin() + index);
    if (m_pManager) m_pManager->ReleaseControl(c);
    else delete c;
    NeedUpdate();
    return true;
}

// Also cancels children not yet made: the builder is dropped unused and the manager is told to
// stop listing this container as waiting.
void CContainerUI::RemoveAll() {
    m_pBuiltBy.reset();
    if (m_pPending) {
        m_pPending.reset();
        m_bPending = false;
        if (m_pManager) m_pManager->UnfilePending(this);
    }
    // The list is emptied before the first child is released, so code that runs during a release
    // sees an empty container and not pointers to controls already gone.
    std::vector<CControlUI*> items;
    items.swap(m_items);
    for (CControlUI* c : items) {
        if (m_pManager) m_pManager->ReleaseControl(c);
        else delete c;
    }
    if (m_pVerticalScrollBar) m_pVerticalScrollBar->SetScrollPos(0);
    if (m_pHorizontalScrollBar) m_pHorizontalScrollBar->SetScrollPos(0);
    NeedUpdate();
}

// Searches depth first below this container and does not test the container itself, unlike
// FindControlByName. Only containers whose builder admits to the name are built on the way, so a
// lookup among many waiting rows stays cheap.
CControlUI* CContainerUI::FindSubControl(const std::wstring& name) {
    BuildChildrenNamed(name);
    for (CControlUI* c : m_items) {
        CControlUI* found = c->GetName() == name ? c : nullptr;
        if (!found)
            if (auto* sub = static_cast<CContainerUI*>(c->GetInterface(L"Container"))) found = sub->FindSubControl(name);
        if (found) {
            // Each level of the recursion does this as it returns, so every container between the
            // caller and the control found keeps its children.
            m_pBuiltBy.reset();
            return found;
        }
    }
    return nullptr;
}

CControlUI* CContainerUI::FindControlByName(const std::wstring& name) {
    if (GetName() == name) return this;
    BuildChildrenNamed(name);
    for (CControlUI* c : m_items)
        if (CControlUI* found = c->FindControlByName(name)) {
            m_pBuiltBy.reset();
            return found;
        }
    return nullptr;
}

// Replaces no children: those present stay, and the new builder's are made later. A null builder
// is ignored. The argument is stored as given and passed back to the builder for each build and
// each name query.
void CContainerUI::SetChildBuilder(std::shared_ptr<CChildBuilderUI> builder, intptr_t arg) {
    if (!builder) return;
    BuildChildren();  // what an earlier builder owes comes first
    m_pPending = std::make_unique<Pending>();
    m_pPending->builder = std::move(builder);
    m_pPending->arg = arg;
    m_bPending = true;
    if (m_pManager) m_pManager->FilePending(this);
    NeedUpdate();
}

void CContainerUI::BuildChildren() { Build(false); }

// Does nothing when the builder says it cannot make the name, which leaves the container waiting.
void CContainerUI::BuildChildrenNamed(const std::wstring& name) {
    if (m_pPending && m_pPending->builder->MayMake(name, m_pPending->arg)) Build(false);
}

// Runs the pending builder once, then the functions registered through WhenBuilt, and turns the
// used recipe into m_pBuiltBy. placedNow is set when SetPos calls, because the layout that the new
// children ask for is then already under way.
void CContainerUI::Build(bool placedNow) {
    if (!m_pPending) return;
    // The recipe is taken out of the member first. The builder adds children through methods that
    // themselves call Build, and those calls must find nothing pending or they would recurse.
    std::unique_ptr<Pending> pending = std::move(m_pPending);
    // Children made before (added, or by an earlier builder) are not this builder's.
    const bool hadChildren = !m_items.empty();
    m_pBuiltBy.reset();
    m_bPending = false;
    if (m_pManager) m_pManager->UnfilePending(this);
    // Adding children asks for a layout, so whether one was already wanted has to be read before
    // the builder runs. A request made earlier by someone else must survive.
    const bool updateWasNeeded = m_pManager && m_pManager->IsUpdateNeeded();
    const PlacedBy before(this);
    pending->builder->BuildChildren(this, pending->arg);
    // While these run neither m_pPending nor m_pBuiltBy is set, so a WhenBuilt call from inside
    // one runs its function at once without growing the list being walked.
    for (const Pending::Fixup& f : pending->fixups) f.fn(this, f.context);
    AccessibleChanged(UiAccessChange::Children);
#ifndef NDEBUG
    // A name the builder did not own up to would hide from lookups of rows
    // not built yet.
    FindControl([&](CControlUI* c) {
        if (c != this && !c->GetName().empty() && !pending->builder->MayMake(c->GetName(), pending->arg))
            g_error("a child builder made \"%s\" without saying it may", uikit::Utf8(c->GetName()).c_str());
        // Matching nothing makes the search go on through all the controls below, so each name is
        // checked.
        return false;
    }, nullptr, 0);
#endif
    // Children made while this container is being placed are laid out by
    // that same placing: their requests for a layout would only repeat it.
    if (placedNow && m_pManager && !updateWasNeeded && PlacedBy(this) == before) m_pManager->m_bUpdateNeeded = false;
    // What the builder and the functions did to them is theirs, not handed out.
    if (!hadChildren) m_pBuiltBy = std::move(pending);
}

// Registers a function to run on the children after each build. If they exist already it runs now
// as well, and if no recipe is held it runs just this once. The context pointer is stored, not
// copied, so it must stay valid as long as the recipe may be used.
void CContainerUI::WhenBuilt(ChildrenFn fn, const void* context) {
    if (!fn) return;
    if (Pending* recipe = m_pPending ? m_pPending.get() : m_pBuiltBy.get()) {
        // The same function with the same context is recorded once, so repeated registration does
        // not run it several times per build.
        bool known = false;
        for (const Pending::Fixup& f : recipe->fixups) known = known || (f.fn == fn && f.context == context);
        if (!known) recipe->fixups.push_back(Pending::Fixup{fn, context});
    }
    if (m_pPending) return;
    // A function that is run again at every build leaves the children as built.
    std::unique_ptr<Pending> builtBy = std::move(m_pBuiltBy);
    fn(this, context);
    m_pBuiltBy = std::move(builtBy);
}

// Returns a built container to its waiting state to give up its controls. It succeeds only if one
// builder made all the children and none has been handed out since. The recorded functions travel
// with the recipe, so the next build applies them again.
bool CContainerUI::DropBuiltChildren() {
    if (!m_pBuiltBy || m_pPending) return false;
    // The keys still go to a focused child.
    if (m_pManager)
        for (CControlUI* c = m_pManager->GetFocus(); c; c = c->GetParent())
            if (c == this) return false;
    // Nothing that places this container moves: no layout is owed for it.
    const bool updateWasNeeded = m_pManager && m_pManager->IsUpdateNeeded();
    std::vector<CControlUI*> items;
    items.swap(m_items);
    for (CControlUI* c : items) {
        if (m_pManager) m_pManager->ReleaseControl(c);
        else delete c;
    }
    // The used recipe becomes the pending one again, with the same builder, argument and
    // functions.
    m_pPending = std::move(m_pBuiltBy);
    m_bPending = true;
    if (m_pManager) {
        m_pManager->FilePending(this);
        // Releasing children may have asked for a layout; that request is withdrawn, but only if
        // none was wanted before.
        if (!updateWasNeeded) m_pManager->m_bUpdateNeeded = false;
    }
    return true;
}

// Call this for a control that someone will hold on to: it makes the children permanent in each
// container above it, since dropping any of them would destroy the control as well.
void CContainerUI::KeepBuiltAbove(CControlUI* control) {
    for (CControlUI* p = control ? control->GetParent() : nullptr; p; p = p->GetParent())
        if (auto* c = static_cast<CContainerUI*>(p->GetInterface(L"Container"))) c->m_pBuiltBy.reset();
}

void CContainerUI::SetInset(const UiRect& inset) { m_rcInset = inset; NeedUpdate(); }
void CContainerUI::SetChildPadding(int padding) { m_iChildPadding = padding; NeedUpdate(); }

// Sets both bars to the wanted state at once, so a caller changing one must pass the present state
// of the other. Asking for a bar that exists keeps it, along with its position, and only styles it
// again.
void CContainerUI::EnableScrollBar(bool vertical, bool horizontal) {
    if (vertical && !m_pVerticalScrollBar) {
        m_pVerticalScrollBar = new CScrollBarUI;
        m_pVerticalScrollBar->SetOwner(this);
        m_pVerticalScrollBar->SetManager(m_pManager, this, false);
    } else if (!vertical && m_pVerticalScrollBar) {
        delete m_pVerticalScrollBar;
        m_pVerticalScrollBar = nullptr;
    }
    if (horizontal && !m_pHorizontalScrollBar) {
        m_pHorizontalScrollBar = new CScrollBarUI;
        m_pHorizontalScrollBar->SetHorizontal(true);
        m_pHorizontalScrollBar->SetOwner(this);
        m_pHorizontalScrollBar->SetManager(m_pManager, this, false);
    } else if (!horizontal && m_pHorizontalScrollBar) {
        delete m_pHorizontalScrollBar;
        m_pHorizontalScrollBar = nullptr;
    }
    StyleScrollBars();
    NeedUpdate();
}

// The manager's defaults are applied first and the container's own style second, so the own style
// wins where both set the same attribute.
void CContainerUI::StyleScrollBars() {
    if (m_pVerticalScrollBar) {
        if (m_pManager) m_pVerticalScrollBar->ApplyAttributeList(m_pManager->GetDefaultAttributeList(L"VScrollBar"));
        m_pVerticalScrollBar->ApplyAttributeList(m_vScrollStyle.Str());
    }
    if (m_pHorizontalScrollBar) {
        if (m_pManager) m_pHorizontalScrollBar->ApplyAttributeList(m_pManager->GetDefaultAttributeList(L"HScrollBar"));
        m_pHorizontalScrollBar->ApplyAttributeList(m_hScrollStyle.Str());
    }
}

// An axis without a bar reads as 0, so the layouts can subtract the result without testing for
// bars.
UiSize CContainerUI::GetScrollPos() const {
    UiSize s;
    if (m_pVerticalScrollBar) s.cy = m_pVerticalScrollBar->GetScrollPos();
    if (m_pHorizontalScrollBar) s.cx = m_pHorizontalScrollBar->GetScrollPos();
    return s;
}

UiSize CContainerUI::GetScrollRange() const {
    UiSize s;
    if (m_pVerticalScrollBar) s.cy = m_pVerticalScrollBar->GetScrollRange();
    if (m_pHorizontalScrollBar) s.cx = m_pHorizontalScrollBar->GetScrollRange();
    return s;
}

// The positions are read back after setting, since a bar may not take the exact value asked for.
// Only a real change pays for the new layout, which is how the children move: their rectangles are
// shifted by the scroll position.
void CContainerUI::SetScrollPos(UiSize pos) {
    UiSize old = GetScrollPos();
    if (m_pVerticalScrollBar) m_pVerticalScrollBar->SetScrollPos(pos.cy);
    if (m_pHorizontalScrollBar) m_pHorizontalScrollBar->SetScrollPos(pos.cx);
    if (!(GetScrollPos() == old)) {
        SetPos(m_rcItem);
        Invalidate();
    }
}

void CContainerUI::ScrollToShow(const UiRect& rc) {
    if (rc.IsEmpty()) return;  // not laid out: nowhere to scroll to
    const UiRect view = ContentRect();
    UiSize pos = GetScrollPos();
    // By how much the content moves along one axis to bring lo..hi into viewLo..viewHi.
    const auto shift = [](int lo, int hi, int viewLo, int viewHi) {
        // With a view of 100 to 300, a child at 280 to 340 moves the content by 40 and one at 50
        // to 90 by -50. A child longer than the view is lined up by its start, so its beginning is
        // what shows.
        if (lo < viewLo || hi - lo > viewHi - viewLo) return lo - viewLo;
        return hi > viewHi ? hi - viewHi : 0;
    };
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsOwnVisible())
        pos.cy += shift(rc.top, rc.bottom, view.top, view.bottom);
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsOwnVisible())
        pos.cx += shift(rc.left, rc.right, view.left, view.right);
    SetScrollPos(pos);
}

// The step is the bar's own line size. Without a vertical bar the call has no effect, since there
// is then no position to change.
void CContainerUI::LineUp() {
    UiSize p = GetScrollPos();
    p.cy -= m_pVerticalScrollBar ? m_pVerticalScrollBar->GetLineSize() : m_nScrollStepSize;
    SetScrollPos(p);
}

void CContainerUI::LineDown() {
    UiSize p = GetScrollPos();
    p.cy += m_pVerticalScrollBar ? m_pVerticalScrollBar->GetLineSize() : m_nScrollStepSize;
    SetScrollPos(p);
}

void CContainerUI::LineLeft() {
    UiSize p = GetScrollPos();
    p.cx -= m_pHorizontalScrollBar ? m_pHorizontalScrollBar->GetLineSize() : m_nScrollStepSize;
    SetScrollPos(p);
}

void CContainerUI::LineRight() {
    UiSize p = GetScrollPos();
    p.cx += m_pHorizontalScrollBar ? m_pHorizontalScrollBar->GetLineSize() : m_nScrollStepSize;
    SetScrollPos(p);
}

void CContainerUI::PageUp() {
    UiSize p = GetScrollPos();
    // A page is the visible content height, and at least 1, so a collapsed container still moves.
    p.cy -= std::max(1, ContentRect().Height());
    SetScrollPos(p);
}

void CContainerUI::PageDown() {
    UiSize p = GetScrollPos();
    p.cy += std::max(1, ContentRect().Height());
    SetScrollPos(p);
}

void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    // Tested before the base class is given the new manager. The bars' default styles come from
    // the manager, so a container set up without one has to style its bars when it joins.
    bool joining = manager && manager != m_pManager;
    for (CControlUI* c : m_items) c->SetManager(manager, this, false);
    if (m_pVerticalScrollBar) m_pVerticalScrollBar->SetManager(manager, this, false);
    if (m_pHorizontalScrollBar) m_pHorizontalScrollBar->SetManager(manager, this, false);
    CControlUI::SetManager(manager, parent, init);
    if (joining) StyleScrollBars();
}

void CContainerUI::SetVisible(bool visible) {
    bool before = IsVisible();
    CControlUI::SetVisible(visible);
    // Children are told only when the visibility in effect changed. Showing a container inside a
    // hidden parent may change its own flag alone.
    if (before != IsVisible())
        for (CControlUI* c : m_items) c->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool visible) {
    CControlUI::SetInternVisible(visible);
    for (CControlUI* c : m_items) c->SetInternVisible(IsVisible());
}

void CContainerUI::SetEnabled(bool enabled) {
    CControlUI::SetEnabled(enabled);
}

// The area for children that do not float: the item rectangle less the inset and the bars now
// shown. It never turns inside out; if insets and bars need more than there is, it collapses to
// zero width or height at its left or top edge.
UiRect CContainerUI::ContentRect() const {
    UiRect rc = m_rcItem;
    rc.left += m_rcInset.left;
    rc.top += m_rcInset.top;
    rc.right -= m_rcInset.right;
    rc.bottom -= m_rcInset.bottom;
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsOwnVisible()) rc.right -= m_pVerticalScrollBar->GetFixedWidth();
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsOwnVisible()) rc.bottom -= m_pHorizontalScrollBar->GetFixedHeight();
    if (rc.right < rc.left) rc.right = rc.left;
    if (rc.bottom < rc.top) rc.bottom = rc.top;
    return rc;
}

// A float is placed from the corner of the item rectangle, ignoring inset and scroll position, so
// it stays put while other children scroll. A size of 0 fills the rest: in a container 200 wide, a
// float at x 150 becomes 50 wide before its limits apply.
void CContainerUI::PlaceFloat(CControlUI* c) {
    UiSize xy = c->GetFixedXY();
    UiSize sz = c->EstimateSize(UiSize{m_rcItem.Width(), m_rcItem.Height()});
    int w = sz.cx > 0 ? sz.cx : m_rcItem.Width() - xy.cx;
    int h = sz.cy > 0 ? sz.cy : m_rcItem.Height() - xy.cy;
    w = Clamp(w, c->GetMinWidth(), c->GetMaxWidth());
    h = Clamp(h, c->GetMinHeight(), c->GetMaxHeight());
    UiRect rc{m_rcItem.left + xy.cx, m_rcItem.top + xy.cy, 0, 0};
    rc.right = rc.left + std::max(0, w);
    rc.bottom = rc.top + std::max(0, h);
    // A float is drawn and hit only within this container.
    PlaceChild(c, rc, m_rcItem);
}

// A child wholly outside the view gets its rectangle but no inner layout. This is what leaves
// waiting rows unbuilt, because SetPosOutOfView does not call Build and SetPos does.
void CContainerUI::PlaceChild(CControlUI* child, const UiRect& rc, const UiRect& view) {
    if (rc.Intersect(view).IsEmpty()) child->SetPosOutOfView(rc);
    else child->SetPos(rc, false);
}

// The plain container lays its children over one another, each given the whole content area less
// its own padding. The extent returned is that of the largest child, not a sum, and does not
// depend on the scroll position.
UiSize CContainerUI::LayoutChildren(const UiRect& content) {
    UiSize scroll = GetScrollPos();
    UiSize required;
    for (CControlUI* c : m_items) {
        if (!c->IsOwnVisible() || c->IsFloat()) continue;
        const UiRect& pad = c->GetPadding();
        UiRect rc = content;
        rc.left += pad.left;
        rc.top += pad.top;
        rc.right -= pad.right;
        rc.bottom -= pad.bottom;
        UiSize sz = c->EstimateSize(UiSize{rc.Width(), rc.Height()});
        int w = sz.cx > 0 ? sz.cx : rc.Width();
        int h = sz.cy > 0 ? sz.cy : rc.Height();
        w = Clamp(w, c->GetMinWidth(), c->GetMaxWidth());
        h = Clamp(h, c->GetMinHeight(), c->GetMaxHeight());
        UiRect placed{rc.left - scroll.cx, rc.top - scroll.cy, rc.left - scroll.cx + w, rc.top - scroll.cy + h};
        c->SetPos(placed, false);
        required.cx = std::max(required.cx, w + pad.left + pad.right);
        required.cy = std::max(required.cy, h + pad.top + pad.bottom);
    }
    return required;
}

// Sets each bar's range to what does not fit: 350 needed in a content height of 200 gives 150 and
// shows the bar, while a range of 0 hides it. The content area is measured before either bar
// changes, so SetPos lays out again when one appears or goes.
void CContainerUI::ProcessScrollBar(const UiRect& rc, UiSize required) {
    UiRect content = ContentRect();
    if (m_pVerticalScrollBar) {
        int range = std::max(0, required.cy - content.Height());
        m_pVerticalScrollBar->SetScrollRange(range);
        bool show = range > 0;
        m_pVerticalScrollBar->SetShown(show);
        UiRect bar{rc.right - m_rcInset.right - m_pVerticalScrollBar->GetFixedWidth(), rc.top + m_rcInset.top,
                   rc.right - m_rcInset.right, rc.bottom - m_rcInset.bottom};
        // When both bars show, each stops short of the other and the corner between them stays
        // free.
        if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsOwnVisible())
            bar.bottom -= m_pHorizontalScrollBar->GetFixedHeight();
        m_pVerticalScrollBar->SetPos(bar, false);
    }
    if (m_pHorizontalScrollBar) {
        int range = std::max(0, required.cx - content.Width());
        m_pHorizontalScrollBar->SetScrollRange(range);
        m_pHorizontalScrollBar->SetShown(range > 0);
        UiRect bar{rc.left + m_rcInset.left, rc.bottom - m_rcInset.bottom - m_pHorizontalScrollBar->GetFixedHeight(),
                   rc.right - m_rcInset.right, rc.bottom - m_rcInset.bottom};
        if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsOwnVisible())
            bar.right -= m_pVerticalScrollBar->GetFixedWidth();
        m_pHorizontalScrollBar->SetPos(bar, false);
    }
}

void CContainerUI::SetPosOutOfView(const UiRect& rc) {
    // Its children keep the places of the last layout in view: nothing draws
    // or hits them out here, and they are laid out again when it comes back.
    CControlUI::SetPos(rc, false);
}

void CContainerUI::SetPos(const UiRect& rc, bool needInvalidate) {
    // Waiting children have to exist before LayoutChildren walks the list. Passing true lets Build
    // take back their layout request, which this call is about to satisfy.
    Build(true);
    CControlUI::SetPos(rc, needInvalidate);
    bool vBefore = m_pVerticalScrollBar && m_pVerticalScrollBar->IsOwnVisible();
    bool hBefore = m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsOwnVisible();
    // Floating children are skipped by the layouts and placed afterwards, as they take no room and
    // add nothing to the scroll range.
    UiSize required = LayoutChildren(ContentRect());
    for (CControlUI* c : ItemsShown())
        if (c->IsFloat() && c->IsOwnVisible()) PlaceFloat(c);
    if (!m_pVerticalScrollBar && !m_pHorizontalScrollBar) return;
    ProcessScrollBar(m_rcItem, required);
    bool vAfter = m_pVerticalScrollBar && m_pVerticalScrollBar->IsOwnVisible();
    bool hAfter = m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsOwnVisible();
    // A bar that appeared or went away changes the room the children have.
    if ((vBefore != vAfter || hBefore != hAfter) && !m_bScrollProcess) {
        // The flag limits the repeat to one. Without it, a bar whose own width makes the content
        // overflow could switch on and off for ever.
        m_bScrollProcess = true;
        SetPos(rc, false);
        m_bScrollProcess = false;
    }
}

void CContainerUI::DoEvent(TEventUI& event) {
    if (event.Type == UiEventType::ScrollWheel) {
        // The vertical bar gets the wheel first, and the horizontal one only if the vertical
        // cannot be used. The event counts as handled even at the end of the range, so it does not
        // go on to the base class.
        if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsOwnVisible() && m_pVerticalScrollBar->IsEnabled()) {
            if (event.wParam == SB_LINEDOWN) LineDown();
            else LineUp();
            return;
        }
        if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsOwnVisible() && m_pHorizontalScrollBar->IsEnabled()) {
            if (event.wParam == SB_LINEDOWN) LineRight();
            else LineLeft();
            return;
        }
    }
    CControlUI::DoEvent(event);
}

void CContainerUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    using namespace uikit;
    if (name == L"inset") {
        SetInset(ParseRect(value));
    } else if (name == L"childpadding") {
        SetChildPadding(ParseInt(value));
    } else if (name == L"mousechild") {
        SetMouseChildEnabled(ParseBool(value));
    } else if (name == L"vscrollbar") {
        EnableScrollBar(ParseBool(value), m_pHorizontalScrollBar != nullptr);
    } else if (name == L"hscrollbar") {
        EnableScrollBar(m_pVerticalScrollBar != nullptr, ParseBool(value));
    } else if (name == L"vscrollbarstyle") {
        // The style is stored before EnableScrollBar runs, since that call creates the bar if
        // needed and applies the stored style. Naming a style therefore also turns the bar on.
        m_vScrollStyle = UiAtom(value);
        EnableScrollBar(true, m_pHorizontalScrollBar != nullptr);
    } else if (name == L"hscrollbarstyle") {
        m_hScrollStyle = UiAtom(value);
        EnableScrollBar(m_pVerticalScrollBar != nullptr, true);
    } else if (name == L"scrollstepsize") {
        SetScrollStepSize(ParseInt(value));
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

// Serves two kinds of search. A hit test needs a point and goes from front to back: scroll bars,
// floats, other children, then the container itself. A search without a hit test tries the
// container first and then its children in list order.
CControlUI* CContainerUI::FindControl(const FindProc& match, const UiPoint* pt, unsigned flags) {
    if ((flags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
    const bool hit = (flags & UIFIND_HITTEST) != 0;
    if (hit && (!pt || !m_rcItem.Contains(*pt))) return nullptr;
    if (!hit && match(this)) return this;

    if (hit) {
        // The bars are tried before m_bMouseChildEnabled is looked at, so a container that keeps
        // the mouse from its children can still be scrolled with it.
        for (CScrollBarUI* bar : {m_pVerticalScrollBar, m_pHorizontalScrollBar}) {
            if (bar && bar->IsOwnVisible() && bar->IsMouseEnabled() && bar->GetPos().Contains(*pt) && match(bar))
                return bar;
        }
    }
    if (!hit || m_bMouseChildEnabled) {
        UiRect content = ContentRect();
        // Floating children lie over the others; later ones over earlier ones.
        auto visit = [&](bool floats) -> CControlUI* {
            // Only a hit test builds waiting children here. The other branch walks the children
            // that exist, which lets Build use this method for its own check.
            if (m_pPending) Build(false);
            const std::span<CControlUI* const> items = ItemsShown();
            const int n = static_cast<int>(items.size());
            for (int k = 0; k < n; ++k) {
                // A hit test walks backwards because later children are drawn over earlier ones:
                // with three children the order is 2, 1, 0.
                int i = hit ? n - 1 - k : k;
                CControlUI* c = items[i];
                if (c->IsFloat() != floats) continue;
                // Children that do not float are clipped to the content area when drawn, so a
                // point in the inset must not hit the part of them that lies there.
                if (hit && !floats && !content.Contains(*pt)) continue;
                if (CControlUI* found = c->FindControl(match, pt, flags)) return found;
            }
            return nullptr;
        };
        if (hit) {
            if (CControlUI* f = visit(true)) return f;
            if (CControlUI* f = visit(false)) return f;
        } else {
            // Name lookups go in child order, floats and others alike.
            for (CControlUI* c : m_items)
                if (CControlUI* found = c->FindControl(match, pt, flags)) {
                    m_pBuiltBy.reset();
                    return found;
                }
        }
    }
    if (hit && m_bMouseEnabled && match(this)) return this;
    return nullptr;
}

// Draws from back to front: the control itself, the children clipped to the content area, then
// floats and bars clipped only to the item rectangle. Each cairo_save has its own restore, so
// every clip ends with its layer.
void CContainerUI::DoPaint(cairo_t* cr, const UiRect& paintRect) {
    UiRect clip = m_rcItem.Intersect(paintRect);
    if (clip.IsEmpty()) return;
    CControlUI::DoPaint(cr, paintRect);
    if (m_items.empty() && !m_pVerticalScrollBar && !m_pHorizontalScrollBar) return;

    UiRect content = ContentRect().Intersect(clip);
    cairo_save(cr);
    // This clip lies outside the other two, so rounded corners cut the children, the floats and
    // the bars alike.
    if (const UiSize round = GetBorderRound(); round.cx > 0 || round.cy > 0) {
        uikit::RoundRectPath(cr, m_rcItem, round.cx, round.cy);
        cairo_clip(cr);
    }
    if (!content.IsEmpty()) {
        cairo_save(cr);
        cairo_rectangle(cr, content.left, content.top, content.Width(), content.Height());
        cairo_clip(cr);
        for (CControlUI* c : ItemsShown()) {
            if (!c->IsOwnVisible() || c->IsFloat()) continue;
            if (c->GetPos().Intersect(content).IsEmpty()) continue;
            c->DoPaint(cr, content);
        }
        cairo_restore(cr);
    }
    cairo_save(cr);
    cairo_rectangle(cr, clip.left, clip.top, clip.Width(), clip.Height());
    cairo_clip(cr);
    for (CControlUI* c : ItemsShown()) {
        if (!c->IsOwnVisible() || !c->IsFloat()) continue;
        if (c->GetPos().Intersect(clip).IsEmpty()) continue;
        c->DoPaint(cr, clip);
    }
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsOwnVisible()) m_pVerticalScrollBar->DoPaint(cr, clip);
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsOwnVisible()) m_pHorizontalScrollBar->DoPaint(cr, clip);
    cairo_restore(cr);
    cairo_restore(cr);
}

// Places the children one after another along one axis, in three steps: measure, share out the
// free room, place. The size returned covers all of them with their padding, out of view or not,
// and becomes the scroll range.
UiSize CContainerUI::StackChildren(const UiRect& content, bool vertical) {
    // Along the main axis fixed children keep their size and the others share
    // what is left; a sharing child held at its maximum (or minimum) counts
    // as fixed and the rest is shared again.
    const UiSize avail{content.Width(), content.Height()};
    const int room = vertical ? avail.cy : avail.cx;
    std::vector<StackSlot> slots;
    slots.swap(t_stackRoom);
    // The lent list still holds the entries of the last layout, whose control pointers may be
    // dead; only its capacity is wanted.
    slots.clear();
    int fixedTotal = 0;
    for (CControlUI* c : m_items) {
        if (!c->IsOwnVisible() || c->IsFloat()) continue;
        StackSlot s{c, c->EstimateSize(avail)};
        const UiRect& pad = c->GetPadding();
        // An estimate of 0 along the axis means the child asks for no size of its own and takes a
        // share.
        s.stretch = (vertical ? s.sz.cy : s.sz.cx) == 0;
        if (!s.stretch) s.main = StackedLength(c, s.sz, vertical);
        fixedTotal += s.main;
        fixedTotal += vertical ? pad.top + pad.bottom : pad.left + pad.right;
        slots.push_back(s);
    }
    if (slots.size() > 1) fixedTotal += static_cast<int>(slots.size() - 1) * m_iChildPadding;

    // In a room of 300 with a fixed child of 60, two sharing children and gaps of 10, 220 is left,
    // 110 each. If the first has a maximum of 50 it becomes fixed, the pass starts over and the
    // other gets 170. Each restart takes one child out of the sharing, so the loop ends.
    for (bool settled = false; !settled;) {
        settled = true;
        int sharing = 0;
        for (const StackSlot& s : slots) sharing += s.stretch ? 1 : 0;
        if (sharing == 0) break;
        int left = std::max(0, room - fixedTotal);
        int each = left / sharing;
        int seen = 0;
        for (StackSlot& s : slots) {
            if (!s.stretch) continue;
            ++seen;
            // The last sharing child takes the rounding remainder: 100 among three gives 33, 33
            // and 34, so no gap is left at the end.
            int share = seen == sharing ? left - each * (sharing - 1) : each;
            int lo = vertical ? s.c->GetMinHeight() : s.c->GetMinWidth();
            int hi = vertical ? s.c->GetMaxHeight() : s.c->GetMaxWidth();
            int v = Clamp(share, lo, hi);
            if (v != share) {
                s.stretch = false;
                s.main = v;
                fixedTotal += v;
                settled = false;
                break;
            }
            s.main = share;
        }
    }

    const UiSize scroll = GetScrollPos();
    // The scroll position shifts where the children start but not the extent counted in required,
    // which keeps the range steady while scrolling.
    int at = (vertical ? content.top - scroll.cy : content.left - scroll.cx);
    int required = 0;
    int cross = 0;
    for (const StackSlot& s : slots) {
        const UiRect& pad = s.c->GetPadding();
        UiRect rc;
        if (vertical) {
            const int w = StackedBreadth(s.c, s.sz, avail, vertical);
            int x = content.left + pad.left - scroll.cx;
            rc = UiRect{x, at + pad.top, x + std::max(0, w), at + pad.top + s.main};
            at += pad.top + s.main + pad.bottom + m_iChildPadding;
            required += pad.top + s.main + pad.bottom + m_iChildPadding;
            cross = std::max(cross, w + pad.left + pad.right);
        } else {
            const int h = StackedBreadth(s.c, s.sz, avail, vertical);
            int y = content.top + pad.top - scroll.cy;
            rc = UiRect{at + pad.left, y, at + pad.left + s.main, y + std::max(0, h)};
            at += pad.left + s.main + pad.right + m_iChildPadding;
            required += pad.left + s.main + pad.right + m_iChildPadding;
            cross = std::max(cross, h + pad.top + pad.bottom);
        }
        PlaceChild(s.c, rc, content);
    }
    // The loop adds a gap after each child, the last included. Three children of 20 with gaps of 5
    // count 75 and need 70.
    if (!slots.empty()) required -= m_iChildPadding;
    // The larger list goes back for the next layout. A nested stacking may have left its own one
    // there, and the smaller of the two is freed.
    if (slots.capacity() > t_stackRoom.capacity()) slots.swap(t_stackRoom);
    return vertical ? UiSize{cross, required} : UiSize{required, cross};
}

int CContainerUI::StackedLength(const CControlUI* c, UiSize sz, bool vertical) {
    const int want = vertical ? sz.cy : sz.cx;
    return vertical ? Clamp(want, c->GetMinHeight(), c->GetMaxHeight()) : Clamp(want, c->GetMinWidth(), c->GetMaxWidth());
}

// Across the stacking axis a child without a size fills the width or height less its padding. Its
// limits are applied after that, so it may end up wider or taller than the room.
int CContainerUI::StackedBreadth(const CControlUI* c, UiSize sz, UiSize avail, bool vertical) {
    const UiRect& pad = c->GetPadding();
    if (vertical) {
        const int w = sz.cx > 0 ? sz.cx : avail.cx - pad.left - pad.right;
        return Clamp(w, c->GetMinWidth(), c->GetMaxWidth());
    }
    const int h = sz.cy > 0 ? sz.cy : avail.cy - pad.top - pad.bottom;
    return Clamp(h, c->GetMinHeight(), c->GetMaxHeight());
}

// ---------------------------------------------------------------------------

std::wstring CVerticalLayoutUI::GetClass() const { return L"VerticalLayout"; }

void* CVerticalLayoutUI::GetInterface(const std::wstring& name) {
    if (name == L"VerticalLayout") return this;
    return CContainerUI::GetInterface(name);
}

UiSize CVerticalLayoutUI::LayoutChildren(const UiRect& content) {
    return StackChildren(content, true);
}

std::wstring CHorizontalLayoutUI::GetClass() const { return L"HorizontalLayout"; }

void* CHorizontalLayoutUI::GetInterface(const std::wstring& name) {
    if (name == L"HorizontalLayout") return this;
    return CContainerUI::GetInterface(name);
}

UiSize CHorizontalLayoutUI::LayoutChildren(const UiRect& content) {
    return StackChildren(content, false);
}

// ---------------------------------------------------------------------------

std::wstring CTileLayoutUI::GetClass() const { return L"TileLayout"; }

void* CTileLayoutUI::GetInterface(const std::wstring& name) {
    if (name == L"TileLayout") return this;
    return CContainerUI::GetInterface(name);
}

void CTileLayoutUI::SetItemSize(UiSize size) { m_szItem = size; NeedUpdate(); }
void CTileLayoutUI::SetColumns(int columns) { m_nColumns = std::max(0, columns); NeedUpdate(); }
void CTileLayoutUI::SetChildVPadding(int padding) { m_iChildVPadding = padding; NeedUpdate(); }

void CTileLayoutUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"itemsize") SetItemSize(uikit::ParseSize(value));
    else if (name == L"columns") SetColumns(uikit::ParseInt(value));
    else if (name == L"childvpadding") SetChildVPadding(uikit::ParseInt(value));
    else CContainerUI::SetAttribute(name, value);
}

// Fills cells row by row. Unlike in stacking, a child's padding is taken out of its cell and does
// not widen it, so the cells stay on a regular grid.
UiSize CTileLayoutUI::LayoutChildren(const UiRect& content) {
    int cellW = m_szItem.cx;
    int columns = m_nColumns;
    if (cellW > 0) {
        // As many cells of the item width as fit, the child padding between them.
        columns = std::max(1, (content.Width() + m_iChildPadding) / (cellW + m_iChildPadding));
    } else {
        if (columns <= 0) columns = 1;
        // With the column count given, the gaps come off first: 320 wide, 3 columns and gaps of 10
        // give cells of 100.
        cellW = std::max(0, (content.Width() - (columns - 1) * m_iChildPadding) / columns);
    }
    const UiSize scroll = GetScrollPos();
    int col = 0;
    int x = content.left - scroll.cx;
    int y = content.top - scroll.cy;
    int rowHeight = 0;
    int bottom = 0;
    for (CControlUI* c : m_items) {
        if (!c->IsOwnVisible() || c->IsFloat()) continue;
        const UiRect& pad = c->GetPadding();
        UiSize sz = c->EstimateSize(UiSize{cellW, content.Height()});
        // The item height wins, then the child's own estimate; a child with neither gets a square
        // cell.
        int h = m_szItem.cy > 0 ? m_szItem.cy : (sz.cy > 0 ? sz.cy : cellW);
        int w = cellW;
        if (sz.cx > 0 && m_szItem.cx == 0) w = std::min(cellW, sz.cx);
        UiRect rc{x + pad.left, y + pad.top, x + w - pad.right, y + h - pad.bottom};
        PlaceChild(c, rc, content);
        // The next row starts below the tallest child of this one, so children of unequal height
        // do not overlap it.
        rowHeight = std::max(rowHeight, h);
        bottom = y + h;
        if (++col >= columns) {
            col = 0;
            x = content.left - scroll.cx;
            y += rowHeight + m_iChildVPadding;
            rowHeight = 0;
        } else {
            x += cellW + m_iChildPadding;
        }
    }
    // Taking off the scrolled top removes the scroll position again: content at 50 scrolled by 30
    // starts at 20, so a last bottom of 420 means a height of 400 at any position.
    int required = bottom > 0 || !m_items.empty() ? bottom - (content.top - scroll.cy) : 0;
    return UiSize{columns * cellW + (columns - 1) * m_iChildPadding, std::max(0, required)};
}

// ---------------------------------------------------------------------------

std::wstring CTabLayoutUI::GetClass() const { return L"TabLayout"; }

void* CTabLayoutUI::GetInterface(const std::wstring& name) {
    if (name == L"TabLayout") return this;
    return CContainerUI::GetInterface(name);
}

bool CTabLayoutUI::Add(CControlUI* control) { return AddAt(control, GetCount()); }

// Keeps m_iCurSel on the same page when another is put before it: with page 1 selected, inserting
// at 0 makes it page 2.
bool CTabLayoutUI::AddAt(CControlUI* control, int index) {
    if (!CContainerUI::AddAt(control, index)) return false;
    if (m_iCurSel >= index) ++m_iCurSel;
    // Pages are often added after the initial selection was given as an attribute, so it takes
    // effect when the page with that index arrives.
    if (m_iCurSel < 0 && index == m_iInitSel) m_iCurSel = index;
    control->SetVisible(index == m_iCurSel);
    return true;
}

bool CTabLayoutUI::Remove(CControlUI* control) {
    int index = GetItemIndex(control);
    if (index < 0) return false;
    // Read before the removal, because the indexes shift afterwards and the control may be gone.
    bool wasSelected = index == m_iCurSel;
    CContainerUI::RemoveAt(index);
    if (index < m_iCurSel) --m_iCurSel;
    if (wasSelected) {
        m_iCurSel = -1;
        // The page that moved into the freed place is selected, or the last one if the end was
        // removed: taking page 2 of three selects page 1.
        if (GetCount() > 0) SelectItem(std::min(index, GetCount() - 1));
    }
    return true;
}

void CTabLayoutUI::RemoveAll() {
    m_iCurSel = -1;
    CContainerUI::RemoveAll();
}

// The one place that switches pages: it shows the chosen child and hides the others, so just one
// is visible. A bad index changes nothing and returns false, which also covers a control that is
// not a page, as its index is -1.
bool CTabLayoutUI::SelectItem(int index) {
    if (index < 0 || index >= GetCount()) return false;
    m_iCurSel = index;
    for (int i = 0; i < GetCount(); ++i) m_items[i]->SetVisible(i == index);
    NeedUpdate();
    Invalidate();
    return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* control) { return SelectItem(GetItemIndex(control)); }

void CTabLayoutUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"selectedid") {
        // Remembered for pages still to be added; if the page exists already it is selected at
        // once.
        m_iInitSel = uikit::ParseInt(value);
        if (m_iInitSel < GetCount()) SelectItem(m_iInitSel);
    } else {
        CContainerUI::SetAttribute(name, value);
    }
}

void CTabLayoutUI::DoInit() {
    // Falls back to the first page when neither an attribute nor a caller has selected one.
    if (m_iCurSel < 0 && GetCount() > 0) SelectItem(0);
}
