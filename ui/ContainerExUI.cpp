#include "ui/ContainerExUI.h"

#include "uikit/PaintManager.h"

void* CContainerExUI::GetInterface(const std::wstring& name) {
    if (name == L"ContainerEx") return this;
    return CContainerUI::GetInterface(name);
}

void CContainerExUI::DoInit() {
    CContainerUI::DoInit();
    if (m_pManager) m_pManager->AddHoverZone(this);
}

// As a hover zone it hears MouseEnter and MouseLeave when the cursor crosses
// its rectangle's edge, whichever of its children lies under the cursor.
void CContainerExUI::DoEvent(TEventUI& event) {
    if (!IsMouseEnabled() && IsMouseEvent(event.Type)) {
        if (m_pParent) m_pParent->DoEvent(event);
        else CControlUI::DoEvent(event);
        return;
    }
    if (m_pManager && event.Type == UiEventType::MouseEnter) m_pManager->SendNotify(this, L"mouseenter");
    if (m_pManager && event.Type == UiEventType::MouseLeave) m_pManager->SendNotify(this, L"mouseleave");
    CContainerUI::DoEvent(event);
}
