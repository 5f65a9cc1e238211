#pragma once
// A container that counts its children as part of itself for hovering: it
// reports "mouseenter" when the cursor comes into its rectangle, also onto
// one of its children, and "mouseleave" only when the cursor has left that
// rectangle, not when it moves onto one of its children. A bar full of
// buttons is one hover zone.
#include "uikit/Container.h"

class CContainerExUI : public CContainerUI {
public:
    std::wstring GetClass() const override { return L"ContainerEx"; }
    void* GetInterface(const std::wstring& name) override;
    void DoInit() override;
    void DoEvent(TEventUI& event) override;
};
