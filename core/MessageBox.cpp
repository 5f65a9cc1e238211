#include "core/MessageBox.h"

#include "core/MsgBoxWnd.h"

unsigned ShowMessageBox(CWindowWnd* parent, const std::wstring& title, const std::wstring& text, int type,
                        const std::wstring& okText, const std::wstring& cancelText) {
    CMsgBoxWnd box(title, text, type, okText, cancelText);
    // Visible, framed by the layout only; the layout sets the real size.
    box.Create(parent, L"Quelora", 0x16C00000, 0, 0, 0, 1200, 800);
    return static_cast<unsigned>(box.ShowModal(true, false));
}
