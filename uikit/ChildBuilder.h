#pragma once
// Makes the children of a container that waits to be built. A list row can
// be added with its data alone; the builder of its kind gives it its
// controls the first time they are needed: when the row comes into view, or
// when something looks into it (by index, count or a name the builder may
// make). One builder serves every row of a kind.
#include <cstdint>
#include <string>

class CContainerUI;

class CChildBuilderUI {
public:
    virtual ~CChildBuilderUI() = default;
    // Adds the container's children as building them at once would have;
    // `arg` is what the container was given with the builder.
    virtual void BuildChildren(CContainerUI* container, intptr_t arg) = 0;
    // Whether BuildChildren may make a control of that name for `arg`: a
    // lookup by name builds only the containers that may hold it.
    virtual bool MayMake(const std::wstring& name, intptr_t arg) const = 0;
};
