#include "ui/ContainerExUI.h"

#include "uikit/PaintManager.h"

void* CContainerExUI::GetInterface(const std::wstring& name) {
    if (name == L"ContainerEx") return this;
    return CContainerUI::GetInterface(name);
}

void CContainerExUI::DoEvent(TEventUI& event) {
    if (!IsMouseEnabled() && IsMouseEvent(event.Type)) {
        if (m_pParent) m_pParent->DoEvent(event);
        else CControlUI::DoEvent(event);
        return;
    }
    const bool inside = m_rcItem.Contains(event.ptMouse);
    if (event.Type == UiEventType::MouseEnter) {
        if (inside && m_pManager) m_pManager->SendNotify(this, L"mouseenter");
    } else if (event.Type == UiEventType::MouseLeave) {
        if (inside) {
            // Onto a child: still here. Hear the leave that ends it.
            if (m_pManager) m_pManager->AddMouseLeaveNeeded(this);
            return;
        }
        if (m_pManager) {
            m_pManager->SendNotify(this, L"mouseleave");
            m_pManager->RemoveMouseLeaveNeeded(this);
        }
    }
    CContainerUI::DoEvent(event);
}
