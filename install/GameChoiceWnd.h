#pragma once
// The player's choice of a game, where a Windows program serves the game and
// the games found lie in several Wine prefixes: the games as the executable
// chooser offers them ("Lutris: 魔兽世界 (_retail_)"), the first one chosen,
// and "确定" and "取消", on the message box's mask.
#include <string>
#include <vector>

#include "install/WinePrefixes.h"
#include "uikit/DialogFrame.h"

class CContainerUI;

class CGameChoiceWnd : public CDialogFrame {
public:
    explicit CGameChoiceWnd(std::vector<std::wstring> labels);

    std::wstring GetWindowClassName() const override { return L"CGameChoiceWnd"; }

    // The index of the game chosen when the window closed with "确定", else -1.
    int Chosen() const { return m_chosen; }

protected:
    void InitWindow() override;
    void OnClick(const std::wstring& name, TNotifyUI& msg) override;

private:
    // The list of the games' options; nullptr when the layout has none.
    CContainerUI* List();

    std::vector<std::wstring> m_labels;
    int m_chosen = -1;
};

namespace install {

// Shows the window, modal on the UI thread, over no owner; the index of the
// game chosen, -1 when the player chose none.
int RunGameChoice(const std::vector<FoundGame>& games);

} // namespace install
