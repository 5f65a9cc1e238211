#pragma once
// A control's tag (and a record's field that names a control) is one
// pointer-sized integer, as the layouts' controls carry it; the windows keep
// pointers there: a row's record, the button a menu entry belongs to, the
// control that asked for a list. These are the only places that turn one
// into the other.
#include <cstdint>

#include "uikit/Control.h"

// The pointer a tag value holds.
template <class T>
T* FromTag(intptr_t tag) {
    return reinterpret_cast<T*>(tag);  // a tag is a pointer the window stored
}

// The pointer a control's tag holds; null for no control.
template <class T>
T* TagAs(const CControlUI* control) {
    return control ? FromTag<T>(control->GetTag()) : nullptr;
}

// The tag value of a pointer.
inline intptr_t TagOf(const volatile void* pointer) {
    return reinterpret_cast<intptr_t>(pointer);  // the tag is an integer of a pointer's size
}

inline void SetTagTo(CControlUI* control, const volatile void* pointer) { control->SetTag(TagOf(pointer)); }
