#pragma once
// Lists: a scrolling column of rows. A row (list container element) is a
// container of its own controls; pressing it reports "itemclick" (sender
// the row) and selects it, which reports "itemselect" (sender the list).
// The combo shows one text of its items and drops them down on a click.
#include "uikit/Container.h"
#include "uikit/ImageSet.h"
#include "uikit/Label.h"
#include "uikit/RowOffsets.h"

class CListUI;

// Item colours a list gives its rows.
struct TListInfoUI {
    int nFont = -1;
    unsigned uTextStyle = UITEXT_VCENTER | UITEXT_SINGLELINE;
    UiRect rcTextPadding;
    UiColor dwTextColor = 0;
    UiColor dwBkColor = 0;
    UiColor dwHotTextColor = 0;
    UiColor dwHotBkColor = 0;
    UiColor dwSelectedTextColor = 0;
    UiColor dwSelectedBkColor = 0;
    UiColor dwDisabledTextColor = 0;
};

// What a row needs of the control that holds it (a list or a combo).
class IListOwnerUI {
public:
    virtual TListInfoUI* GetListInfo() = 0;
    virtual int GetCurSel() const = 0;
    virtual bool SelectItem(int index, bool notify = true) = 0;
    virtual int GetItemIndex(CControlUI* control) const = 0;
protected:
    ~IListOwnerUI() = default;
};

class CListContainerElementUI : public CContainerUI {
public:
    std::wstring GetClass() const override;  // "ListContainerElement"
    void* GetInterface(const std::wstring& name) override;

    IListOwnerUI* GetOwner() const { return m_pOwner; }
    void SetOwner(IListOwnerUI* owner) { m_pOwner = owner; }
    int GetIndex() const;
    bool IsSelected() const;
    bool Select(bool notify = true);
    // Presses what a key of its list means for the row, as a click would:
    // Enter its main button (the first button as it is read, not a check
    // box nor one that opens a menu), Space its check box (a row without
    // one: the row itself), the menu key the button that opens its menu.
    // False when the row has nothing shown and enabled for that key.
    bool PressForKey(int key, unsigned keyState);

    void DoEvent(TEventUI& event) override;
    void PaintBkColor(cairo_t* cr) override;

protected:
    IListOwnerUI* m_pOwner = nullptr;
};

// A row that is one line of text (the items of a combo).
class CListLabelElementUI : public CListContainerElementUI {
public:
    std::wstring GetClass() const override;  // "ListLabelElement"
    void* GetInterface(const std::wstring& name) override;
    void DoPaint(cairo_t* cr, const UiRect& paintRect) override;
};

class CListUI : public CVerticalLayoutUI, public IListOwnerUI {
public:
    CListUI();
    std::wstring GetClass() const override;  // "List"
    void* GetInterface(const std::wstring& name) override;

    bool AddAt(CControlUI* control, int index) override;
    bool Remove(CControlUI* control) override;
    bool RemoveAt(int index) override;
    void RemoveAll() override;
    // The selected row stays selected where it goes.
    bool SetItemIndex(CControlUI* control, int newIndex) override;

    TListInfoUI* GetListInfo() override { return &m_listInfo; }
    int GetCurSel() const override { return m_iCurSel; }
    // Selects a row (-1: none) and reports "itemselect" (wParam the new
    // index, lParam the old one) when the selection changed.
    bool SelectItem(int index, bool notify = true) override;
    int GetItemIndex(CControlUI* control) const override { return CContainerUI::GetItemIndex(control); }
    // Scrolls so the row is inside the visible area.
    void EnsureVisible(int index);
    // The keys of the focused list, and those the controls of its rows leave
    // to it: Up, Down, Home and End move the selection (and the focus back
    // to the list); Right and Left move the focus along the selected row's
    // controls, as Tab and Shift+Tab do; Enter, Space and the menu key (or
    // Shift+F10) press what they mean for the selected row (PressForKey).
    void DoEvent(TEventUI& event) override;

    void SetAttribute(const std::wstring& name, const std::wstring& value) override;

protected:
    // Places the rows in and near the view only, found by their offsets (a
    // layout costs what those rows cost, however long the list), then lets
    // the rows that left them drop the children their builder made (see
    // CContainerUI::DropBuiltChildren): a list scrolled from end to end
    // holds the controls of the rows near its view only. A row away from
    // the view has no place (an empty rectangle) until it comes near.
    // Rows that float or share the room left (no height of their own), or
    // a horizontal scroll bar, are stacked all, as a vertical layout does.
    UiSize LayoutChildren(const UiRect& content) override;
    std::span<CControlUI* const> ItemsShown() const override;
    void ChildPlacementChanged(CControlUI* child) override;

private:
    // A row's slot along the list (its margins, height and the gap after
    // it; 0 when hidden). False for a row the offsets cannot hold.
    bool RowExtent(CControlUI* row, int& extent) const;
    // Every row's extent for the room of a layout; false as RowExtent.
    bool CountRows(UiSize avail);
    // Where a row lies whose slot starts at `at`.
    UiRect RowRect(CControlUI* row, int at, const UiRect& content) const;
    UiSize PlaceRowsNear(const UiRect& content, const UiRect& near);
    // After all were stacked: the run of rows that lie near.
    void FindRowsNear(const UiRect& near);
    // A row came in (delta 1) or went (-1) at `index`.
    void ShiftRowsNear(int index, int delta);
    bool OnKey(const TEventUI& event);

    TListInfoUI m_listInfo;
    int m_iCurSel = -1;
    // The rows' extents, while m_offsetsKnown: for the room m_avail and the
    // child padding m_padding.
    UiRowOffsets m_rows;
    bool m_offsetsKnown = false;
    UiSize m_avail;
    int m_padding = 0;
    // The last layout stacked every row (as a vertical layout).
    bool m_placedAll = false;
    // The rows in or near the view at the last layout, [first, end): the
    // rows placed, and those that may have been built for being seen.
    int m_nearFirst = 0;
    int m_nearEnd = 0;
};

class CComboUI : public CContainerUI, public IListOwnerUI {
public:
    CComboUI();
    std::wstring GetClass() const override;  // "Combo"
    void* GetInterface(const std::wstring& name) override;
    unsigned GetControlFlags() const override;

    bool AddAt(CControlUI* control, int index) override;
    bool RemoveAt(int index) override;
    void RemoveAll() override;
    TListInfoUI* GetListInfo() override { return &m_listInfo; }
    int GetCurSel() const override { return m_iCurSel; }
    bool SelectItem(int index, bool notify = true) override;
    int GetItemIndex(CControlUI* control) const override { return CContainerUI::GetItemIndex(control); }
    std::wstring GetText() const override;

    // Opens the drop-down list (a pop-up menu of the item texts).
    void Activate() override;

    void SetPos(const UiRect& rc, bool needInvalidate = true) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    CControlUI* FindControl(const FindProc& match, const UiPoint* pt, unsigned flags) override;
    void DoPaint(cairo_t* cr, const UiRect& paintRect) override;

private:
    TListInfoUI m_listInfo;
    int m_iCurSel = -1;
    int m_iInitSel = -1;
    UiRect m_rcTextPadding;
    UiImageSet m_images;
};
