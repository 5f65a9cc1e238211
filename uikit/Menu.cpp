/*
 * Keeps a list of named entries and, from its first use on, a GtkMenu that mirrors it. Build makes
 * the widgets for the entries present; later entries get theirs when added, so the list and the
 * menu keep the same order. A click on a widget and a call of Choose both end in the m_chosen
 * callback with the entry's name.
 */
#include "uikit/Menu.h"

#include <gtk/gtk.h>

#include "uikit/UiTypes.h"
#include "uikit/Window.h"

CPopupMenu::CPopupMenu() = default;

CPopupMenu::~CPopupMenu() {
    if (m_menu) {
        // The handlers carry this object as their data, so they go first, in case something else
        // keeps an item widget alive.
        for (auto& item : m_items)
            if (item.widget) g_signal_handlers_disconnect_by_data(item.widget, this);
        gtk_widget_destroy(m_menu);
        // Gives back the reference Build took; destroying the widget does not.
        g_object_unref(m_menu);
    }
}

void CPopupMenu::AddItem(const std::wstring& name, const std::wstring& text, bool enabled) {
    m_items.push_back(Item{name, text, enabled, false, nullptr});
    if (m_menu) {
        // Items added after the menu was made join it at once.
        Item& item = m_items.back();
        item.widget = gtk_menu_item_new_with_label(uikit::Utf8(text).c_str());
        gtk_widget_set_sensitive(item.widget, enabled);
        // OnActivate finds the entry by this position: the third entry carries 2. Entries are
        // never removed, so it stays right.
        g_object_set_data(G_OBJECT(item.widget), "uikit-index", GINT_TO_POINTER(static_cast<int>(m_items.size() - 1)));
        g_signal_connect(item.widget, "activate", G_CALLBACK(OnActivate), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), item.widget);
        gtk_widget_show(item.widget);
    }
}

void CPopupMenu::AddSeparator() {
    m_items.push_back(Item{L"", L"", false, true, nullptr});
    if (m_menu) {
        m_items.back().widget = gtk_separator_menu_item_new();
        gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), m_items.back().widget);
        gtk_widget_show(m_items.back().widget);
    }
}

void CPopupMenu::Build() {
    if (m_menu) return;
    m_menu = gtk_menu_new();
    // A new menu has a floating reference; sinking it makes this object an owner.
    g_object_ref_sink(m_menu);
    for (size_t i = 0; i < m_items.size(); ++i) {
        Item& item = m_items[i];
        if (item.separator) {
            item.widget = gtk_separator_menu_item_new();
        } else {
            item.widget = gtk_menu_item_new_with_label(uikit::Utf8(item.text).c_str());
            gtk_widget_set_sensitive(item.widget, item.enabled);
            g_object_set_data(G_OBJECT(item.widget), "uikit-index", GINT_TO_POINTER(static_cast<int>(i)));
            g_signal_connect(item.widget, "activate", G_CALLBACK(OnActivate), this);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), item.widget);
    }
    gtk_widget_show_all(m_menu);
}

GtkWidget* CPopupMenu::GetMenu() {
    Build();
    return m_menu;
}

void CPopupMenu::OnActivate(GtkWidget* widget, void* self) {
    auto* menu = static_cast<CPopupMenu*>(self);
    int index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "uikit-index"));
    if (index < 0 || index >= static_cast<int>(menu->m_items.size())) return;
    // Copies: the handler may destroy the menu.
    std::wstring name = menu->m_items[index].name;
    Chosen chosen = menu->m_chosen;
    if (chosen) chosen(name);
}

void CPopupMenu::Popup(CWindowWnd* window, int x, int y) {
    Build();
    GtkWidget* host = window ? window->GetHWND() : nullptr;
    if (host && gtk_widget_get_window(host)) {
        // The point is the layout's; the window may show it scaled.
        const UiRect shown = window->ToScreen(UiRect{x, y, x + 1, y + 1});
        // One unit in size: the menu's top left corner is laid on that of this rectangle, so it
        // opens at the point.
        GdkRectangle at{shown.left, shown.top, 1, 1};
        gtk_menu_popup_at_rect(GTK_MENU(m_menu), gtk_widget_get_window(host), &at, GDK_GRAVITY_NORTH_WEST,
                               GDK_GRAVITY_NORTH_WEST, nullptr);
    } else {
        gtk_menu_popup_at_pointer(GTK_MENU(m_menu), nullptr);
    }
}

bool CPopupMenu::Choose(const std::wstring& name) {
    for (size_t i = 0; i < m_items.size(); ++i) {
        // Disabled entries are passed over, so of two with the same name the first enabled one is
        // taken.
        if (m_items[i].separator || m_items[i].name != name || !m_items[i].enabled) continue;
        // Copied like in OnActivate; no member is touched once the callback has run.
        std::wstring chosenName = m_items[i].name;
        Chosen chosen = m_chosen;
        if (m_menu) gtk_menu_shell_deactivate(GTK_MENU_SHELL(m_menu));
        if (chosen) chosen(chosenName);
        return true;
    }
    return false;
}
