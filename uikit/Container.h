#pragma once
// Containers: a control that owns child controls, lays them out inside its
// inset and can scroll them.
#include <memory>
#include <span>
#include <vector>

#include "uikit/ChildBuilder.h"
#include "uikit/Control.h"

class CScrollBarUI;

class CContainerUI : public CControlUI {
public:
    CContainerUI();
    ~CContainerUI() override;

    std::wstring GetClass() const override;  // "Container"
    void* GetInterface(const std::wstring& name) override;

    // Children, addressed by index. Added controls are owned by the
    // container; removed ones are deleted (after the event being handled).
    // Children still to be built are built first.
    CControlUI* GetItemAt(int index) const;
    int GetItemIndex(CControlUI* control) const;
    virtual bool SetItemIndex(CControlUI* control, int newIndex);
    int GetCount() const;
    virtual bool Add(CControlUI* control);
    virtual bool AddAt(CControlUI* control, int index);
    virtual bool Remove(CControlUI* control);
    virtual bool RemoveAt(int index);
    virtual void RemoveAll();
    // The children as they are, built first when still to be built, none
    // handed out: a reader that changes none of them (the accessible
    // objects) leaves them for the list to drop again.
    const std::vector<CControlUI*>& ChildrenForReading();
    // The first control named so below this container (depth first).
    CControlUI* FindSubControl(const std::wstring& name);
    CControlUI* FindControlByName(const std::wstring& name) override;

    // Children built when first needed (see CChildBuilderUI): the container
    // has none until it is laid out in view, its children are asked for by
    // index or count, a name its builder may make is looked up, or a child
    // is added or removed by index. RemoveAll drops them unbuilt.
    void SetChildBuilder(std::shared_ptr<CChildBuilderUI> builder, intptr_t arg = 0);
    // Builds the children now, when they are still to be built.
    void BuildChildren();
    // The same, when the builder may make a control of that name.
    void BuildChildrenNamed(const std::wstring& name);
    // Runs fn(this, context) on the children once they are built: at once
    // when they are, else right after the builder made them, and again
    // whenever they are built anew (see DropBuiltChildren). Asked again with
    // the same function and context, it adds nothing.
    using ChildrenFn = void (*)(CContainerUI* container, const void* context);
    void WhenBuilt(ChildrenFn fn, const void* context);
    // Drops children that are still what the builder and the WhenBuilt
    // functions made: none was handed out since they were built (by index,
    // count or name, by a search that found it, added or removed), so nothing
    // outside may have changed one. They are built again the same way when
    // next needed; a list drops those of the rows far from its view. What the
    // pointer did to them (hot, pushed) is not kept. False when they stay.
    bool DropBuiltChildren();
    // A control was handed out by other means (the window's names): every
    // container above it keeps its children from now on.
    static void KeepBuiltAbove(CControlUI* control);

    UiRect GetInset() const { return m_rcInset; }
    void SetInset(const UiRect& inset);
    int GetChildPadding() const { return m_iChildPadding; }
    void SetChildPadding(int padding);
    bool IsMouseChildEnabled() const { return m_bMouseChildEnabled; }
    void SetMouseChildEnabled(bool enabled) { m_bMouseChildEnabled = enabled; }

    // Scrolling: a vertical (and horizontal) bar appears when the content is
    // larger than the container.
    void EnableScrollBar(bool vertical = true, bool horizontal = false);
    CScrollBarUI* GetVerticalScrollBar() const { return m_pVerticalScrollBar; }
    CScrollBarUI* GetHorizontalScrollBar() const { return m_pHorizontalScrollBar; }
    UiSize GetScrollPos() const;
    UiSize GetScrollRange() const;
    virtual void SetScrollPos(UiSize pos);
    void LineUp();
    void LineDown();
    void LineLeft();
    void LineRight();
    void PageUp();
    void PageDown();
    // Scrolls so that rc (window coordinates, as laid out now) lies inside
    // the part that shows, as far as the bars allow; its top and left when it
    // is larger than that part.
    void ScrollToShow(const UiRect& rc);
    int GetScrollStepSize() const { return m_nScrollStepSize; }
    void SetScrollStepSize(int step) { m_nScrollStepSize = step > 0 ? step : 30; }

    void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
    void SetPos(const UiRect& rc, bool needInvalidate = true) override;
    void SetPosOutOfView(const UiRect& rc) override;
    void SetVisible(bool visible = true) override;
    void SetInternVisible(bool visible = true) override;
    void SetEnabled(bool enabled = true) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    CControlUI* FindControl(const FindProc& match, const UiPoint* pt, unsigned flags) override;
    void DoPaint(cairo_t* cr, const UiRect& paintRect) override;

protected:
    // The area children are laid out in: the rectangle less the inset and
    // the room of visible scroll bars.
    UiRect ContentRect() const;
    // The children that painting and hit tests look at, in child order: all
    // of them; a list, while it places only the rows about its view, those.
    virtual std::span<CControlUI* const> ItemsShown() const { return m_items; }
    // Places a floating child relative to this container.
    void PlaceFloat(CControlUI* c);
    // Gives a laid-out child its rectangle; one wholly outside `view` gets it
    // without its own children being laid out (see SetPosOutOfView).
    static void PlaceChild(CControlUI* child, const UiRect& rc, const UiRect& view);
    // Lays out the children that do not float. The default puts each one in
    // the whole content area (with its padding and fixed size).
    virtual UiSize LayoutChildren(const UiRect& content);
    // Stacks the children that do not float along one axis (the vertical
    // and horizontal layouts).
    UiSize StackChildren(const UiRect& content, bool vertical);
    // A stacked child's length along the axis, within its bounds, from its
    // estimated size (one of 0 there shares the room the others leave).
    static int StackedLength(const CControlUI* c, UiSize sz, bool vertical);
    // Its size across the axis, within its bounds: its own, else the room
    // less its margins.
    static int StackedBreadth(const CControlUI* c, UiSize sz, UiSize avail, bool vertical);
    // Sets the ranges of the scroll bars for a content size.
    void ProcessScrollBar(const UiRect& rc, UiSize required);

    std::vector<CControlUI*> m_items;
    UiRect m_rcInset;
    int m_iChildPadding = 0;
    bool m_bMouseChildEnabled = true;
    bool m_bScrollProcess = false;
    int m_nScrollStepSize = 30;
    CScrollBarUI* m_pVerticalScrollBar = nullptr;
    CScrollBarUI* m_pHorizontalScrollBar = nullptr;
    UiAtom m_vScrollStyle;
    UiAtom m_hScrollStyle;

private:
    // The window's default scroll bar attributes, then the container's own.
    void StyleScrollBars();
    // Builds pending children; placedNow: the caller lays them out at once.
    void Build(bool placedNow);
    // Builds pending children for someone outside, who may change them.
    void HandOut() const;

    // What a container whose children are still to be built keeps.
    struct Pending {
        std::shared_ptr<CChildBuilderUI> builder;
        intptr_t arg = 0;
        struct Fixup {
            ChildrenFn fn;
            const void* context;
        };
        std::vector<Fixup> fixups;
    };
    std::unique_ptr<Pending> m_pPending;
    // Once built: how, until one of the children is handed out.
    mutable std::unique_ptr<Pending> m_pBuiltBy;
};

class CVerticalLayoutUI : public CContainerUI {
public:
    std::wstring GetClass() const override;  // "VerticalLayout"
    void* GetInterface(const std::wstring& name) override;
protected:
    UiSize LayoutChildren(const UiRect& content) override;
};

class CHorizontalLayoutUI : public CContainerUI {
public:
    std::wstring GetClass() const override;  // "HorizontalLayout"
    void* GetInterface(const std::wstring& name) override;
protected:
    UiSize LayoutChildren(const UiRect& content) override;
};

// Children in rows of equal cells: "itemsize" fixes the cell (columns follow
// from the width), or "columns" fixes the column count.
class CTileLayoutUI : public CContainerUI {
public:
    std::wstring GetClass() const override;  // "TileLayout"
    void* GetInterface(const std::wstring& name) override;

    UiSize GetItemSize() const { return m_szItem; }
    void SetItemSize(UiSize size);
    int GetColumns() const { return m_nColumns; }
    void SetColumns(int columns);
    int GetChildVPadding() const { return m_iChildVPadding; }
    void SetChildVPadding(int padding);
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;

protected:
    UiSize LayoutChildren(const UiRect& content) override;
    UiSize m_szItem;
    int m_nColumns = 0;
    int m_iChildVPadding = 0;
};

// Pages: only the selected child is shown.
class CTabLayoutUI : public CContainerUI {
public:
    std::wstring GetClass() const override;  // "TabLayout"
    void* GetInterface(const std::wstring& name) override;

    int GetCurSel() const { return m_iCurSel; }
    bool SelectItem(int index);
    bool SelectItem(CControlUI* control);
    bool Add(CControlUI* control) override;
    bool AddAt(CControlUI* control, int index) override;
    bool Remove(CControlUI* control) override;
    void RemoveAll() override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    void DoInit() override;

protected:
    int m_iCurSel = -1;
    int m_iInitSel = 0;
};
