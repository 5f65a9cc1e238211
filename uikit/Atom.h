#pragma once
// A text that many controls hold alike (a control's name, an image
// description): one copy per distinct text in the program, counted and freed
// with its last holder. Holding one costs a pointer; two atoms are equal when
// they are the same text.
#include <string>
#include <string_view>

class UiAtom {
public:
    UiAtom() = default;
    explicit UiAtom(std::wstring_view text);
    UiAtom(const UiAtom& other);
    UiAtom(UiAtom&& other) noexcept : m_rep(other.m_rep) { other.m_rep = nullptr; }
    UiAtom& operator=(const UiAtom& other);
    UiAtom& operator=(UiAtom&& other) noexcept;
    ~UiAtom();

    // The atom of a text when some holder has it now; an empty atom otherwise.
    static UiAtom Find(std::wstring_view text);

    const std::wstring& Str() const;
    bool Empty() const { return m_rep == nullptr; }
    // Identifies the text while the atom lives (equal texts, equal keys).
    const void* Key() const { return m_rep; }
    bool operator==(const UiAtom& other) const { return m_rep == other.m_rep; }

    // Distinct texts held now (for tests and benchmarks).
    static size_t PoolSize();

private:
    struct Rep;
    void Release();
    Rep* m_rep = nullptr;
};
