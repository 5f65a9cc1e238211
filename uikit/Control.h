#pragma once
// The base of every control: a light object of the kit's own that has a
// rectangle in its window, layout attributes, a look (colours, images,
// border) and receives input events from its paint manager.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <cairo.h>

#include "uikit/Accessible.h"
#include "uikit/Atom.h"
#include "uikit/UiTypes.h"

class CPaintManagerUI;
typedef struct _GtkWidget GtkWidget;

// A list of handlers attached to a control event ("the size event" a window
// adds a handler to). Each handler receives the control. Most controls have
// none: the list is made with the first handler.
class CUiEventSource {
public:
    using Handler = std::function<bool(CControlUI*)>;
    void operator+=(Handler h) {
        if (!m_handlers) m_handlers = std::make_unique<std::vector<Handler>>();
        m_handlers->push_back(std::move(h));
    }
    void Clear() { m_handlers.reset(); }
    bool Empty() const { return !m_handlers || m_handlers->empty(); }
    // Runs every handler; false as soon as one answers false.
    bool operator()(CControlUI* control) const {
        if (!m_handlers) return true;
        for (const auto& h : *m_handlers)
            if (!h(control)) return false;
        return true;
    }
private:
    std::unique_ptr<std::vector<Handler>> m_handlers;
};

class CControlUI {
public:
    CControlUI();
    virtual ~CControlUI();
    CControlUI(const CControlUI&) = delete;
    CControlUI& operator=(const CControlUI&) = delete;

    // Identity
    virtual std::wstring GetClass() const;                 // "Control"
    virtual void* GetInterface(const std::wstring& name);  // this for "Control"
    virtual unsigned GetControlFlags() const;              // UiControlFlag bits
    const std::wstring& GetName() const { return m_name.Str(); }
    void SetName(const std::wstring& name);

    CPaintManagerUI* GetManager() const { return m_pManager; }
    CControlUI* GetParent() const { return m_pParent; }
    // Joins (or, with nullptr, leaves) a window's tree; DoInit runs once.
    virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true);
    virtual void DoInit() {}

    // Text, tooltip, tag and user data
    virtual std::wstring GetText() const { return m_sText; }
    virtual void SetText(const std::wstring& text);
    const std::wstring& GetToolTip() const;
    void SetToolTip(const std::wstring& tip);
    intptr_t GetTag() const { return m_tag; }
    void SetTag(intptr_t tag) { m_tag = tag; }
    const std::wstring& GetUserData() const;
    void SetUserData(const std::wstring& data);
    // What assistive technology calls the control where it shows no text
    // and has no tooltip (an icon-only button), and what it is where its
    // class does not say ("tab", "tablist", "image", "button", "label",
    // "list", "menu", "menuitem", "progressbar", "none"): the layout's
    // "accessible-name" and "accessible-role".
    const std::wstring& GetAccessibleName() const;
    void SetAccessibleName(const std::wstring& name);
    const std::wstring& GetAccessibleRole() const;

    // Look
    UiColor GetBkColor() const { return m_dwBkColor; }
    void SetBkColor(UiColor color);
    const std::wstring& GetBkImage() const { return m_bkImage.Str(); }
    virtual void SetBkImage(const std::wstring& image);
    UiColor GetBorderColor() const { return m_pExtra ? m_pExtra->borderColor : 0; }
    void SetBorderColor(UiColor color);
    int GetBorderSize() const { return m_pExtra ? m_pExtra->borderSize : 0; }
    void SetBorderSize(int size);
    UiSize GetBorderRound() const { return m_pExtra ? m_pExtra->borderRound : UiSize{}; }
    void SetBorderRound(UiSize round);

    // Geometry. GetPos is the rectangle in window coordinates that the last
    // layout gave; SetPos is how layouts place a control.
    const UiRect& GetPos() const { return m_rcItem; }
    virtual void SetPos(const UiRect& rc, bool needInvalidate = true);
    // How a layout places a control that lies wholly outside the part of its
    // container that shows: a container takes its rectangle but leaves its
    // children where they were, to be laid out once it comes into view.
    virtual void SetPosOutOfView(const UiRect& rc) { SetPos(rc, false); }
    // A floating control sits at a position relative to its parent's
    // top-left corner; this makes the control float and places it there.
    void SetFloatPos(const UiRect& relative);
    // The rectangle relative to the parent (floats: where they are placed).
    UiRect GetRelativePos() const;
    const UiRect& GetPadding() const;  // outer margin
    void SetPadding(const UiRect& padding);
    UiSize GetFixedXY() const { return m_cXY; }
    void SetFixedXY(UiSize xy);
    int GetFixedWidth() const { return m_cxyFixed.cx; }
    void SetFixedWidth(int cx);
    int GetFixedHeight() const { return m_cxyFixed.cy; }
    void SetFixedHeight(int cy);
    int GetMinWidth() const { return m_pExtra ? m_pExtra->minSize.cx : 0; }
    void SetMinWidth(int cx);
    int GetMaxWidth() const { return m_pExtra ? m_pExtra->maxSize.cx : kNoMax; }
    void SetMaxWidth(int cx);
    int GetMinHeight() const { return m_pExtra ? m_pExtra->minSize.cy : 0; }
    void SetMinHeight(int cy);
    int GetMaxHeight() const { return m_pExtra ? m_pExtra->maxSize.cy : kNoMax; }
    void SetMaxHeight(int cy);
    bool IsFloat() const { return m_bFloat; }
    void SetFloat(bool isFloat);
    // The size a layout should give this control (0 in a dimension: stretch).
    virtual UiSize EstimateSize(UiSize available);

    // State
    // Visible when the control and every control above it is visible.
    virtual bool IsVisible() const { return m_bVisible && m_bInternVisible; }
    bool IsOwnVisible() const { return m_bVisible; }
    virtual void SetVisible(bool visible = true);
    virtual void SetInternVisible(bool visible = true);
    bool IsEnabled() const { return m_bEnabled; }
    virtual void SetEnabled(bool enabled = true);
    bool IsMouseEnabled() const { return m_bMouseEnabled; }
    void SetMouseEnabled(bool enabled = true) { m_bMouseEnabled = enabled; }
    bool IsFocused() const { return m_bFocused; }
    virtual void SetFocus();
    // A control whose click opens a pop-up menu (attribute "menu"): the
    // menu key of a list presses it in the selected row.
    bool OpensMenu() const { return m_bOpensMenu; }
    void SetOpensMenu(bool opens) { m_bOpensMenu = opens; }
    bool IsHandCursor() const { return m_bHandCursor; }
    void SetHandCursor(bool hand) { m_bHandCursor = hand; }
    unsigned GetButtonState() const { return m_uButtonState; }
    void SetButtonState(unsigned state) { m_uButtonState = state; }
    // Shown on screen: visible, inside a window, and not clipped away.
    bool IsShownInWindow() const;

    // Lookup in the tree below (and including) this control.
    using FindProc = std::function<bool(CControlUI*)>;
    enum FindFlags : unsigned {
        UIFIND_VISIBLE = 0x01,   // skip hidden controls
        UIFIND_HITTEST = 0x02,   // only controls under a point that take the mouse
        UIFIND_TOP_FIRST = 0x04, // later siblings (drawn on top) first
    };
    virtual CControlUI* FindControl(const FindProc& match, const UiPoint* pt, unsigned flags);
    // The first control so named, this one or below it in child order. Unlike
    // a FindControl walk it also sees the children a container has not built
    // yet, building those that may have that name.
    virtual CControlUI* FindControlByName(const std::wstring& name);
    // A container whose children are still to be built (see CContainerUI).
    bool HasPendingChildren() const { return m_bPending; }

    // Input
    void Event(TEventUI& event);  // the size/event hooks, then DoEvent
    virtual void DoEvent(TEventUI& event);
    virtual void Activate() {}   // what a click does (buttons notify "click")

    // Attributes by name, as the layout gives them.
    virtual void SetAttribute(const std::wstring& name, const std::wstring& value);
    void ApplyAttributeList(const std::wstring& list);  // name="value" name2='value'

    // Painting onto the window's surface; paintRect is the area to redraw.
    virtual void DoPaint(cairo_t* cr, const UiRect& paintRect);
    virtual void PaintBkColor(cairo_t* cr);
    virtual void PaintBkImage(cairo_t* cr, const UiRect& paintRect);
    virtual void PaintStatusImage(cairo_t* cr, const UiRect& paintRect);
    virtual void PaintText(cairo_t* cr);
    virtual void PaintBorder(cairo_t* cr);
    // Draws an image description ("file='..' corner='..' dest='..'" or a
    // plain path) over this control; false when the image is not there.
    bool DrawImage(cairo_t* cr, const UiRect& paintRect, const std::wstring& image, const std::wstring& modify = {});

    // Controls that place a native widget over themselves (edits, web views)
    // move it here after a layout and whenever they show or hide.
    virtual void UpdateNativeWidget() {}
    virtual void DestroyNativeWidget() {}
    // That widget, while there is one.
    virtual GtkWidget* NativeWidget() const { return nullptr; }

    // Repaint and relayout requests. NeedParentUpdate: what the parent lays
    // this control out by (size, bounds, margins, floating, own visibility)
    // changed.
    void Invalidate();
    void NeedUpdate();
    void NeedParentUpdate();

    CUiEventSource OnSize;   // after SetPos gave the control a rectangle
    CUiEventSource OnInit;   // after DoInit
    CUiEventSource OnEvent;  // before DoEvent; a false answer stops the event

protected:
    friend class CPaintManagerUI;
    friend class CContainerUI;
    // Sends a notification through the paint manager, when there is one.
    void Notify(const std::wstring& type, intptr_t wParam = 0, intptr_t lParam = 0);
    // Tells the window's accessible objects, once a screen reader made them,
    // what changed (see uikit/Accessible.h).
    void AccessibleChanged(UiAccessChange change);
    // A child's NeedParentUpdate, also while it is hidden: a list keeps the
    // extents of its rows by it.
    virtual void ChildPlacementChanged(CControlUI* /*child*/) {}

    static constexpr int kNoMax = 9999;

    CPaintManagerUI* m_pManager = nullptr;
    CControlUI* m_pParent = nullptr;
    std::wstring m_sText;
    intptr_t m_tag = 0;

    UiRect m_rcItem;
    UiSize m_cXY;
    UiSize m_cxyFixed;
    UiColor m_dwBkColor = 0;
    unsigned m_uButtonState = 0;

    bool m_bFloat : 1 = false;
    bool m_bVisible : 1 = true;
    bool m_bInternVisible : 1 = true;
    bool m_bEnabled : 1 = true;
    bool m_bMouseEnabled : 1 = true;
    bool m_bFocused : 1 = false;
    bool m_bHandCursor : 1 = false;
    bool m_bOpensMenu : 1 = false;
    bool m_bInited : 1 = false;
    // Set by a container while its children are still to be built.
    bool m_bPending : 1 = false;

private:
    // Tells a progress bar that its part filled changed size.
    void ProgressChanged();

    // What few controls have, made when first set: most controls of a list
    // row have no tooltip, user data, margin, size bounds or border.
    struct Extra {
        std::wstring toolTip;
        std::wstring userData;
        std::wstring accessibleName;
        std::wstring accessibleRole;
        UiRect padding;
        UiSize minSize;
        UiSize maxSize{kNoMax, kNoMax};
        UiColor borderColor = 0;
        int borderSize = 0;
        UiSize borderRound;
    };
    Extra& MakeExtra();

    UiAtom m_name;
    UiAtom m_bkImage;
    std::unique_ptr<Extra> m_pExtra;
    // The control's place among its manager's controls of the same name.
    bool m_bNameFiled : 1 = false;
    bool m_bPendingFiled : 1 = false;
    // Where the parent last found it among its children (a hint the parent
    // checks): a long list finds a row's index without a search.
    int m_iItemIndex = -1;
    CControlUI* m_pNamePrev = nullptr;
    CControlUI* m_pNameNext = nullptr;
};
