/*
 * Keeps an edit's text, hint and modes in the control itself and mirrors them into a GTK entry
 * that comes and goes. Setters store the value first and pass it on only when an entry exists;
 * CreateEntry later copies the stored state into a new one. UpdateNativeWidget creates, places,
 * shows or hides the entry, and DestroyNativeWidget drops it. Typing comes back through the
 * entry's "changed" signal to OnUserTextChanged, while m_bSettingText marks the program's own
 * writes. PaintText draws the text or the hint whenever no visible entry does.
 */
#include "uikit/Edit.h"

#include <algorithm>
#include <cmath>

#include <gtk/gtk.h>

#include "uikit/Accessible.h"
#include "uikit/PaintManager.h"
#include "uikit/Render.h"
#include "uikit/Window.h"


CEditUI::CEditUI() {
    m_uTextStyle = UITEXT_VCENTER | UITEXT_SINGLELINE;
    m_rcTextPadding = UiRect{2, 0, 2, 0};
}

// The entry goes first because its signal handlers carry this pointer. The children are owned by
// the edit and die with it.
CEditUI::~CEditUI() {
    DestroyNativeWidget();
    for (CControlUI* c : m_children) delete c;
}

std::wstring CEditUI::GetClass() const { return L"Edit"; }

void* CEditUI::GetInterface(const std::wstring& name) {
    if (name == L"Edit") return this;
    return CLabelUI::GetInterface(name);
}

// A disabled edit returns no flags, so it loses its Tab stop along with its cursor.
unsigned CEditUI::GetControlFlags() const {
    return IsEnabled() ? (UIFLAG_TABSTOP | UIFLAG_SETCURSOR) : 0;
}

std::wstring CEditUI::GetText() const { return m_sText; }

void CEditUI::SetText(const std::wstring& text) {
    m_sText = text;
    if (m_entry) {
        // gtk_entry_set_text emits "changed" before it returns. The flag makes OnEntryChanged
        // ignore that, or program text would be reported as typing.
        m_bSettingText = true;
        gtk_entry_set_text(GTK_ENTRY(m_entry), uikit::Utf8(text).c_str());
        m_bSettingText = false;
    }
    Invalidate();
}

// Text equal to the stored one ends here without a notification. The new text is stored before
// Notify, so a listener that calls GetText already reads it.
void CEditUI::OnUserTextChanged(const std::wstring& text) {
    if (m_sText == text) return;
    m_sText = text;
    Invalidate();
    Notify(L"textchanged");
}

void CEditUI::SetMaxChar(int maxChar) {
    m_iMaxChar = std::max(0, maxChar);
    if (m_entry) gtk_entry_set_max_length(GTK_ENTRY(m_entry), m_iMaxChar);
}

void CEditUI::SetReadOnly(bool readOnly) {
    m_bReadOnly = readOnly;
    if (m_entry) gtk_editable_set_editable(GTK_EDITABLE(m_entry), !readOnly);
}

void CEditUI::SetPasswordMode(bool password) {
    m_bPasswordMode = password;
    if (m_entry) gtk_entry_set_visibility(GTK_ENTRY(m_entry), !password);
    Invalidate();
}

void CEditUI::SetTipValue(const std::wstring& hint) {
    m_sTipValue = hint;
    if (m_entry) gtk_entry_set_placeholder_text(GTK_ENTRY(m_entry), uikit::Utf8(hint).c_str());
    Invalidate();
}

void CEditUI::SetMultiLine(bool multi) {
    m_bMultiLine = multi;
    if (multi) {
        // Several lines are shown as wrapped text (read-only display); the
        // one-line native entry is not used for them.
        m_uTextStyle = (m_uTextStyle & ~(UITEXT_SINGLELINE | UITEXT_VCENTER)) | UITEXT_WORDBREAK;
        // UpdateNativeWidget returns early for a multi-line edit, so an entry left alive here
        // would never be moved or hidden again and would lie over the wrapped text.
        DestroyNativeWidget();
    }
}

void CEditUI::SetEnabled(bool enabled) {
    CLabelUI::SetEnabled(enabled);
    if (m_entry) gtk_widget_set_sensitive(m_entry, enabled);
}

void CEditUI::SetVisible(bool visible) {
    CLabelUI::SetVisible(visible);
    // The children are held outside any container, so the edit hands its visibility down itself.
    // It passes IsVisible() and not the argument: an edit shown under a hidden parent must keep
    // its children hidden.
    for (CControlUI* c : m_children) c->SetInternVisible(IsVisible());
    UpdateNativeWidget();
}

void CEditUI::SetInternVisible(bool visible) {
    CLabelUI::SetInternVisible(visible);
    for (CControlUI* c : m_children) c->SetInternVisible(IsVisible());
    UpdateNativeWidget();
}

// On true the edit owns the control and deletes it; on false it stays the caller's. A control that
// already has a parent is refused, since two owners would both delete it.
bool CEditUI::AddChild(CControlUI* control) {
    if (!control || control == this || control->GetParent()) return false;
    m_children.push_back(control);
    control->SetManager(m_pManager, this, m_pManager != nullptr);
    control->SetInternVisible(IsVisible());
    NeedUpdate();
    return true;
}

CControlUI* CEditUI::GetChildAt(int index) const {
    if (index < 0 || index >= GetChildCount()) return nullptr;
    return m_children[index];
}

void CEditUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    // Children added before the edit had a manager get theirs here.
    for (CControlUI* c : m_children) c->SetManager(manager, this, false);
    CLabelUI::SetManager(manager, parent, init);
}

void CEditUI::SetPos(const UiRect& rc, bool needInvalidate) {
    CLabelUI::SetPos(rc, needInvalidate);
    for (CControlUI* c : m_children) {
        UiSize xy = c->GetFixedXY();
        UiSize sz = c->EstimateSize(UiSize{m_rcItem.Width(), m_rcItem.Height()});
        // A child without a size of its own takes what is left to the right of and below its
        // offset: in an edit 200 wide and 30 high, a child at (170, 5) becomes 30 by 25.
        int w = sz.cx > 0 ? sz.cx : m_rcItem.Width() - xy.cx;
        int h = sz.cy > 0 ? sz.cy : m_rcItem.Height() - xy.cy;
        // std::clamp needs its lower bound not above the upper one, so a maximum below the minimum
        // is raised to it: minimum 20 and maximum 10 give 20.
        w = std::clamp(w, c->GetMinWidth(), std::max(c->GetMinWidth(), c->GetMaxWidth()));
        h = std::clamp(h, c->GetMinHeight(), std::max(c->GetMinHeight(), c->GetMaxHeight()));
        UiRect placed{m_rcItem.left + xy.cx, m_rcItem.top + xy.cy, 0, 0};
        placed.right = placed.left + std::max(0, w);
        placed.bottom = placed.top + std::max(0, h);
        c->SetPos(placed, false);
    }
}

// A hit test asks the children before the edit, because they float over it, and a point outside
// the edit rules them out too. A plain search asks the edit first, then the children in the order
// they were added.
CControlUI* CEditUI::FindControl(const FindProc& match, const UiPoint* pt, unsigned flags) {
    if ((flags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
    const bool hit = (flags & UIFIND_HITTEST) != 0;
    if (hit && (!pt || !m_rcItem.Contains(*pt))) return nullptr;
    if (!hit && match(this)) return this;
    // Later children lie over earlier ones.
    for (size_t k = 0; k < m_children.size(); ++k) {
        CControlUI* c = m_children[hit ? m_children.size() - 1 - k : k];
        if (CControlUI* found = c->FindControl(match, pt, flags)) return found;
    }
    if (hit && m_bMouseEnabled && match(this)) return this;
    return nullptr;
}

void CEditUI::DoPaint(cairo_t* cr, const UiRect& paintRect) {
    UiRect clip = m_rcItem.Intersect(paintRect);
    if (clip.IsEmpty()) return;
    CLabelUI::DoPaint(cr, paintRect);
    // Painting in adding order puts later children on top, which is why hit tests walk the list
    // backwards.
    for (CControlUI* c : m_children)
        if (c->IsOwnVisible() && !c->GetPos().Intersect(clip).IsEmpty()) c->DoPaint(cr, clip);
}

void CEditUI::DoInit() {
    if (m_pManager) m_pManager->AddNativeControl(this);
}

// Does nothing when an entry exists or none can be used, so UpdateNativeWidget may call it every
// time. The handlers are connected last, so the setup calls above them report nothing.
void CEditUI::CreateEntry() {
    if (m_entry || m_bMultiLine || !m_pManager || !m_pManager->GetNativeLayer()) return;
    m_entry = uikit::NewEntry();
    // A new widget has a floating reference. Sinking it gives the edit a reference of its own,
    // which DestroyNativeWidget releases.
    g_object_ref_sink(m_entry);
    gtk_entry_set_has_frame(GTK_ENTRY(m_entry), FALSE);
    // Without this GTK asks for a default width that can be wider than a small edit.
    gtk_entry_set_width_chars(GTK_ENTRY(m_entry), 1);
    m_bSettingText = true;
    gtk_entry_set_text(GTK_ENTRY(m_entry), uikit::Utf8(m_sText).c_str());
    m_bSettingText = false;
    gtk_entry_set_max_length(GTK_ENTRY(m_entry), m_iMaxChar);
    gtk_entry_set_visibility(GTK_ENTRY(m_entry), !m_bPasswordMode);
    gtk_entry_set_invisible_char(GTK_ENTRY(m_entry), static_cast<gunichar>(m_cPasswordChar));
    gtk_entry_set_placeholder_text(GTK_ENTRY(m_entry), uikit::Utf8(m_sTipValue).c_str());
    gtk_editable_set_editable(GTK_EDITABLE(m_entry), !m_bReadOnly);
    gtk_widget_set_sensitive(m_entry, IsEnabled());
    float xalign = (m_uTextStyle & UITEXT_CENTER) ? 0.5f : (m_uTextStyle & UITEXT_RIGHT) ? 1.0f : 0.0f;
    gtk_entry_set_alignment(GTK_ENTRY(m_entry), xalign);
    ApplyEntryStyle();
    g_signal_connect(m_entry, "changed", G_CALLBACK(OnEntryChanged), this);
    g_signal_connect(m_entry, "focus-in-event", G_CALLBACK(OnEntryFocusIn), this);
    g_signal_connect(m_entry, "notify::is-focus", G_CALLBACK(OnEntryFocusMoved), this);
    g_object_set_data(G_OBJECT(m_entry), "uikit-control", this);
    AccessibleChanged(UiAccessChange::Native);
}

void CEditUI::ApplyEntryStyle() {
    if (!m_entry) return;
    const TFontInfo* font = m_pManager ? m_pManager->GetFont(m_iFont) : nullptr;
    UiColor color = CurrentTextColor();
    UiColor bk = m_dwBkColor;
    char css[512];
    std::string family = font ? uikit::Utf8(font->family) : std::string("sans");
    // The family name goes between quotes in the style sheet, where these characters could end the
    // string or the rule; blanks take their place.
    for (char& c : family)
        if (c == '"' || c == '}' || c == '{' || c == ';') c = ' ';
    // The entry lies over the edit in window pixels: in a window drawn
    // shrunk, its text shrinks with the rest.
    const CWindowWnd* wnd = m_pManager ? m_pManager->GetPaintWindow() : nullptr;
    // Size 15 in a window drawn at 0.5 gives 7.5, rounded to 8 pixels. Without a font the size is
    // 12, without a window the scale is 1, and the result is at least 1.
    const int fontPx = std::max(1, int(std::lround((font ? font->size : 12) * (wnd ? wnd->GetScale() : 1.0))));
    // Colours hold alpha in the top byte, then red, green and blue: 0xFFBAC0C5 gives 186, 192, 197
    // and an alpha of 1.
    g_snprintf(css, sizeof(css),
               "entry { border: none; box-shadow: none; outline: none; padding: 0 2px; min-height: 0;"
               " background: rgba(%u,%u,%u,%.3f); color: rgba(%u,%u,%u,%.3f);"
               " font-family: \"%s\", \"WenQuanYi Micro Hei\", sans-serif; font-size: %dpx; font-weight: %s; }",
               (bk >> 16) & 0xFF, (bk >> 8) & 0xFF, bk & 0xFF, ((bk >> 24) & 0xFF) / 255.0,
               (color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF, ((color >> 24) & 0xFF) / 255.0,
               family.c_str(), fontPx, font && font->bold ? "bold" : "normal");
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(m_entry), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context holds its own reference to the provider, so this one can go.
    g_object_unref(provider);
}

void CEditUI::OnEntryChanged(GtkWidget* entry, void* self) {
    auto* edit = static_cast<CEditUI*>(self);
    if (edit->m_bSettingText) return;
    edit->OnUserTextChanged(uikit::Wide(gtk_entry_get_text(GTK_ENTRY(entry))));
}

int CEditUI::OnEntryFocusIn(GtkWidget*, void*, void* self) {
    auto* edit = static_cast<CEditUI*>(self);
    // A click lands in the entry without passing through the kit, so the manager is told here. The
    // comparison stops a loop, as the SetFocus event in DoEvent grabs the focus for the entry
    // again.
    if (edit->m_pManager && edit->m_pManager->GetFocus() != edit) edit->m_pManager->SetFocus(edit);
    // FALSE lets GTK go on with its own focus handling, which the caret needs.
    return FALSE;
}

void CEditUI::OnEntryFocusMoved(GtkWidget* entry, void*, void*) {
    // The window's focus went to another control: no text stays highlighted
    // where nothing is typed, and the caret stays where it was. A window
    // that only lost the keyboard to another window keeps its focus here,
    // and the selection with it.
    if (gtk_widget_is_focus(entry)) return;
    const int caret = gtk_editable_get_position(GTK_EDITABLE(entry));
    gtk_editable_select_region(GTK_EDITABLE(entry), caret, caret);
}

void CEditUI::UpdateNativeWidget() {
    if (!m_pManager || !m_pManager->GetNativeLayer() || m_bMultiLine) return;
    CreateEntry();
    if (!m_entry) return;
    // Read before placing, since PlaceNativeWidget may change whether the entry is visible.
    const bool wasShown = gtk_widget_get_visible(m_entry);
    uikit::PlaceNativeWidget(this, m_entry, GetTextRect(), IsShownInWindow());
    // Back from under something the kit painted over it: typing goes on
    // where it was, without selecting the text as a new focus would.
    if (!wasShown && m_bFocused && gtk_widget_get_visible(m_entry) && !gtk_widget_is_focus(m_entry))
        gtk_entry_grab_focus_without_selecting(GTK_ENTRY(m_entry));
}

UiRect CEditUI::GetTextRect() const {
    UiRect rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.top += m_rcTextPadding.top;
    rc.right -= m_rcTextPadding.right;
    rc.bottom -= m_rcTextPadding.bottom;
    // An edit narrower than its padding gets an empty rectangle, not an inverted one: from 0 to 3
    // with padding 2 on both sides gives left 2 and right 1, so right becomes 2.
    if (rc.right < rc.left) rc.right = rc.left;
    if (rc.bottom < rc.top) rc.bottom = rc.top;
    return rc;
}

void CEditUI::DestroyNativeWidget() {
    if (!m_entry) return;
    // Handlers are cut off before the destroy, which can still emit focus signals. The edit's own
    // reference keeps the pointer valid until the unref, and clearing m_entry makes a second call
    // harmless.
    g_signal_handlers_disconnect_by_data(m_entry, this);
    gtk_widget_destroy(m_entry);
    g_object_unref(m_entry);
    m_entry = nullptr;
    AccessibleChanged(UiAccessChange::Native);
}

void CEditUI::DoEvent(TEventUI& event) {
    if (event.Type == UiEventType::SetFocus) {
        CLabelUI::DoEvent(event);
        // Carries the kit's focus over to GTK. An entry that already has it is left alone, because
        // grabbing again would select its text.
        if (m_entry && gtk_widget_get_visible(m_entry) && !gtk_widget_has_focus(m_entry)) gtk_widget_grab_focus(m_entry);
        return;
    }
    if (event.Type == UiEventType::ButtonDown || event.Type == UiEventType::ButtonUp ||
        event.Type == UiEventType::DblClick) {
        return;  // the edit keeps presses for itself
    }
    CLabelUI::DoEvent(event);
}

void CEditUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    using namespace uikit;
    // Only the first character of "passwordchar" counts. An empty value for it, like a name not
    // listed here, goes on to the label.
    if (name == L"readonly") SetReadOnly(ParseBool(value));
    else if (name == L"password") SetPasswordMode(ParseBool(value));
    else if (name == L"passwordchar" && !value.empty()) SetPasswordChar(value[0]);
    else if (name == L"maxchar") SetMaxChar(ParseInt(value));
    else if (name == L"tipvalue" || name == L"prompttext") SetTipValue(value);
    else if (name == L"tipvaluecolor" || name == L"promptcolor") SetTipValueColor(ParseColor(value));
    else if (name == L"multiline") SetMultiLine(ParseBool(value));
    else if (name == L"wanttab" || name == L"wantreturn" || name == L"wantctrlreturn" || name == L"autohscroll" ||
             name == L"autovscroll" || name == L"rich" || name == L"nativebkcolor")
        return;  // the entry never takes Tab or Return as text and always scrolls
    else CLabelUI::SetAttribute(name, value);
}

void CEditUI::PaintText(cairo_t* cr) {
    if (m_entry && gtk_widget_get_visible(m_entry)) return;  // the entry draws itself
    UiRect rc = GetTextRect();
    if (rc.IsEmpty()) return;
    if (m_sText.empty()) {
        if (!m_sTipValue.empty())
            uikit::DrawText(cr, m_pManager, rc, m_sTipValue, m_dwTipValueColor, m_iFont, m_uTextStyle);
        return;
    }
    // One mask character stands for each stored one, so "abc" shows three. The hint above is drawn
    // unmasked even in password mode.
    std::wstring shown = m_bPasswordMode ? std::wstring(m_sText.size(), m_cPasswordChar) : m_sText;
    uikit::DrawText(cr, m_pManager, rc, shown, CurrentTextColor(), m_iFont, m_uTextStyle);
}

std::wstring CRichEditUI::GetClass() const { return L"RichEdit"; }

// Other names go on to CEditUI, so code that asks for "Edit" finds a rich edit as well.
void* CRichEditUI::GetInterface(const std::wstring& name) {
    if (name == L"RichEdit") return this;
    return CEditUI::GetInterface(name);
}
