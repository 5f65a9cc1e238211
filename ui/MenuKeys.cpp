/*
 * Decides what a key does while the focus sits in a visible pop-up menu. Both entry points work on
 * state the paint manager holds: which control has the focus and whether the focus ring is up.
 * OnKey finds the menu by climbing from the focused control, then moves the focus, clicks the
 * entry or hides the menu, and hands the focus back if nothing holds it afterwards.
 */
#include "ui/MenuKeys.h"

#include "uikit/PaintManager.h"
#include "uikit/UiTypes.h"

namespace menukeys {

namespace {

struct Menu {
    const wchar_t* name;
    // Where the focus goes back to: the first of these that shows.
    const wchar_t* back[2];
};
constexpr Menu kMenus[] = {{L"user_menu", {L"user_btn", L"expand_user_btn"}},
                           {L"game_list_menu", {L"game_list", nullptr}},
                           {L"localplugin_list_menu", {L"localplugin_list", nullptr}}};

// The menu the focus is in, or null.
const Menu* MenuOfFocus(CPaintManagerUI& pm, CControlUI** menu) {
    // A hidden menu is skipped, and without a focus the climb ends at once, so both cases give
    // null.
    for (const Menu& m : kMenus) {
        CControlUI* shown = pm.FindControl(m.name);
        for (CControlUI* c = pm.GetFocus(); shown && shown->IsVisible() && c; c = c->GetParent())
            if (c == shown) {
                *menu = shown;
                return &m;
            }
    }
    return nullptr;
}

} // namespace

void Opened(CPaintManagerUI& pm, CControlUI* menu) {
    if (!menu || !menu->IsVisible() || !pm.IsFocusRingShown()) return;
    CControlUI* first = nullptr;
    // The callback answers false for each control, so the search serves as a walk through the
    // menu; the test of first keeps the earliest match.
    menu->FindControl(
        [&first](CControlUI* c) {
            if (!first && c->GetInterface(L"Button") && c->IsVisible() && c->IsEnabled()) first = c;
            return false;
        },
        nullptr, CControlUI::UIFIND_VISIBLE);
    if (first) pm.SetKeyboardFocus(first);
}

bool OnKey(CPaintManagerUI& pm, int key) {
    CControlUI* menu = nullptr;
    const Menu* kind = MenuOfFocus(pm, &menu);
    if (!kind) return false;
    if (key == VK_UP || key == VK_DOWN) {
        pm.FocusNextWithin(menu, key == VK_DOWN);
        return true;
    }
    if (key == VK_RETURN || key == VK_SPACE) {
        // The entry's click closes the menu (and may run a dialog first).
        pm.GetFocus()->Activate();
    } else if (key == VK_ESCAPE) {
        menu->SetVisible(false);
    } else {
        return false;
    }
    // A focus that the click has put elsewhere stays there.
    if (pm.GetFocus()) return true;
    // With user_btn hidden, for example, user_menu gives the focus to expand_user_btn.
    for (const wchar_t* name : kind->back) {
        CControlUI* back = name ? pm.FindControl(name) : nullptr;
        if (back && back->IsVisible()) {
            pm.SetKeyboardFocus(back);
            break;
        }
    }
    return true;
}

} // namespace menukeys
