#pragma once
// A pop-up menu of named items (the tray's and other native menus): it
// reports the chosen item by its name, or nothing when dismissed.
#include <functional>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;
class CWindowWnd;

class CPopupMenu {
public:
    using Chosen = std::function<void(const std::wstring& name)>;

    CPopupMenu();
    ~CPopupMenu();
    CPopupMenu(const CPopupMenu&) = delete;
    CPopupMenu& operator=(const CPopupMenu&) = delete;

    void AddItem(const std::wstring& name, const std::wstring& text, bool enabled = true);
    void AddSeparator();
    void SetOnChosen(Chosen chosen) { m_chosen = std::move(chosen); }

    // The GtkMenu of the items (built on first use; owned by this object),
    // for hosts that show it themselves (a tray icon).
    GtkWidget* GetMenu();
    // Shows the menu at a point of the window's client area (or, without a
    // window, at the pointer).
    void Popup(CWindowWnd* window, int x, int y);
    // Chooses an item as a click would (tests, keyboard shortcuts).
    bool Choose(const std::wstring& name);

private:
    struct Item {
        std::wstring name;
        std::wstring text;
        bool enabled = true;
        bool separator = false;
        GtkWidget* widget = nullptr;
    };
    static void OnActivate(GtkWidget* item, void* self);
    void Build();

    std::vector<Item> m_items;
    GtkWidget* m_menu = nullptr;
    Chosen m_chosen;
};
