/*
 * Shows a modal list of game labels and turns the player's pick into an index. RunGameChoice
 * copies the labels in the order of the games, so a label's index, its place in the list and the
 * index of its game are one number. InitWindow fills the list with one option per label, OnClick
 * stores the selected place before it closes the window, and RunGameChoice reads it once ShowModal
 * has returned.
 */
#include "install/GameChoiceWnd.h"

#include "uikit/Button.h"
#include "uikit/Container.h"

namespace {

constexpr const wchar_t* kGroup = L"game_choice";

} // namespace

CGameChoiceWnd::CGameChoiceWnd(std::vector<std::wstring> labels)
    : CDialogFrame(L"choosegame.xml", HitTest::ButtonOrOptionIsClient), m_labels(std::move(labels)) {
    SetDefaultButton(L"choice_ok");
    SetCancelButton(L"choice_cancel");
}

CContainerUI* CGameChoiceWnd::List() {
    CControlUI* list = m_pm.FindControl(L"choice_list");
    return list ? static_cast<CContainerUI*>(list->GetInterface(L"Container")) : nullptr;
}

void CGameChoiceWnd::InitWindow() {
    CContainerUI* list = List();
    // Without the list in the layout nothing can be offered: the window closes at once and
    // m_chosen stays -1, as if the player had chosen none.
    if (!list) {
        Close(0);
        return;
    }
    CDialogFrame::InitWindow();
    for (size_t i = 0; i < m_labels.size(); ++i) {
        auto* option = new COptionUI;
        option->SetName(L"choice_game");
        list->Add(option);
        option->SetFixedHeight(32);
        option->SetGroup(kGroup);
        option->SetUserData(std::to_wstring(i));
        option->SetAttribute(L"align", L"left");
        option->SetAttribute(L"endellipsis", L"true");
        option->SetTextColor(0xFFA1A1A1);
        option->SetHotTextColor(0xFFFFFFFF);
        option->SetSelectedTextColor(0xFFFFFFFF);
        option->SetTextPadding({20, 0, 10, 0});
        option->SetHotImage(L"file='img/pluginlist_hot.png' corner='10,4,10,4'");
        option->SetSelectedImage(L"file='img/pluginlist_sel.png' corner='14,4,10,4'");
        option->SetText(m_labels[i]);
        option->SetToolTip(m_labels[i]);
        // Exactly one option starts selected, so "确定" without a click on the list gives 0.
        option->Selected(i == 0, false);
    }
}

void CGameChoiceWnd::OnClick(const std::wstring& name, TNotifyUI&) {
    // Neither way out touches m_chosen, so it keeps its -1.
    if (name == L"close_btn" || name == L"choice_cancel") {
        Close(0);
    } else if (name == L"choice_ok") {
        CContainerUI* list = List();
        for (int i = 0; list && i < list->GetCount(); ++i) {
            auto* option = static_cast<COptionUI*>(list->GetItemAt(i)->GetInterface(L"Option"));
            // An item that is no option is passed over but still counts in i, which keeps i a
            // place in the list.
            if (option && option->IsSelected()) m_chosen = i;
        }
        Close(1);
    }
}

namespace install {

int RunGameChoice(const std::vector<FoundGame>& games) {
    std::vector<std::wstring> labels;
    for (const FoundGame& game : games) labels.push_back(game.label);
    CGameChoiceWnd window(std::move(labels));
    // As the message box: visible, framed by the layout only.
    window.Create(nullptr, L"Quelora", 0x16C00000, 0, 0, 0, 1200, 800);
    window.ShowModal(true, false);
    return window.Chosen();
}

} // namespace install
