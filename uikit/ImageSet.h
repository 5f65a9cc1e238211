#pragma once
// The image descriptions of a pressable control's states. Rows of one kind
// give their buttons the same images, so a set is held once for all of them:
// a control keeps one pointer to a shared, unchanging set, and setting an
// image makes it point to the set that differs in that state.
#include <string>
#include <string_view>

enum class UiImageState {
    Normal,
    Hot,
    Pushed,
    Focused,
    Disabled,
    Fore,
    HotFore,
    Selected,
    SelectedHot,
    SelectedFore,
    Count
};

class UiImageSet {
public:
    UiImageSet() = default;
    UiImageSet(const UiImageSet& other);
    UiImageSet(UiImageSet&& other) noexcept : m_rep(other.m_rep) { other.m_rep = nullptr; }
    UiImageSet& operator=(const UiImageSet& other);
    UiImageSet& operator=(UiImageSet&& other) noexcept;
    ~UiImageSet();

    // The description for a state ("" when the state has none).
    const std::wstring& Get(UiImageState state) const;
    void Set(UiImageState state, std::wstring_view image);
    bool Empty() const { return m_rep == nullptr; }
    // Identifies the set while it lives: controls with equal sets share one.
    const void* Key() const { return m_rep; }

    // Distinct sets held now (for tests and benchmarks).
    static size_t PoolSize();

private:
    struct Rep;
    void Release();
    Rep* m_rep = nullptr;
};
