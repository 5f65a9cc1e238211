#pragma once
// What the catalogue pages share: building the floating children of rows in
// code, the request trackers' step, the search filter, the size text and
// reading a JSON answer into records. Everything here runs on the UI thread.
#include <deque>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <json/value.h>

#include "api/ThreadFunc.h"
#include "core/Records.h"
#include "uikit/Button.h"
#include "uikit/ChildBuilder.h"
#include "uikit/Container.h"
#include "uikit/Label.h"
#include "uikit/ControlTag.h"

namespace rows {

// Colours of the rows (ARGB).
constexpr UiColor kWhite = 0xFFFFFFFF;
constexpr UiColor kGrey = 0xFFA1A1A1;
constexpr UiColor kGreen = 0xFF43CF7C;
constexpr UiColor kGold = 0xFFF4C410;

// A new child of `parent` floating at `pos` (relative to the parent), named.
template <class T>
T* AddChild(CContainerUI* parent, const UiRect& pos, const wchar_t* name = L"") {
    auto* child = new T;
    child->SetName(name);
    parent->Add(child);
    child->SetFloatPos(pos);
    return child;
}

// A label child in a colour and font (-1: the default font), with a text.
CLabelUI* AddLabel(CContainerUI* parent, const UiRect& pos, UiColor color, int font, const std::wstring& text,
                   const wchar_t* name = L"");
// A button child with its normal and hot images.
CButtonUI* AddButton(CContainerUI* parent, const UiRect& pos, const wchar_t* name, const std::wstring& normalImage,
                     const std::wstring& hotImage);
// The first six children the game and add-on rows share: icon, name, detail
// (wrapping, to `detailBottom`), speed, size and state. The detail label.
CLabelUI* AddItemHead(CContainerUI* row, const std::wstring& name, const std::wstring& detail,
                      const wchar_t* detailName, int detailBottom, const std::wstring& size, bool installed);
// The download (or install) button, shown while the item is not installed.
CButtonUI* AddDownloadButton(CContainerUI* row, const UiRect& pos, const wchar_t* name, const std::wstring& text,
                             bool installed);
// The progress bar (no width until a download widens it).
void AddProgress(CContainerUI* row);
// The hidden cancel button of a download.
void AddCancelButton(CContainerUI* row, const UiRect& pos, const wchar_t* name);
// A button with the view look (images, text inset 33), shown when installed.
CButtonUI* AddViewButton(CContainerUI* row, const UiRect& pos, const wchar_t* name, const wchar_t* text,
                         bool installed);
// A new list row of a record: the element is in the list before it is sized.
template <class Row>
Row* AddRow(CContainerUI* list, const wchar_t* name, int width, const void* record, const std::wstring& id) {
    auto* row = new Row;
    row->SetName(name);
    list->Add(row);
    row->SetFixedWidth(width);
    row->SetFixedHeight(64);
    SetTagTo(row, record);
    row->SetUserData(id);
    return row;
}
// The rows of one list fill: each row is added with its record (its tag) and
// a word of its own (what was known when the list was filled, such as the
// installed state); its children are made from them when first needed, so
// a list of thousands of rows makes the controls of the rows in view only.
class RowKind : public CChildBuilderUI {
public:
    // Makes a row's children; `oneLine` is the list's measure for
    // DetailTextHeight.
    using Build = void (*)(CPaintManagerUI& pm, CContainerUI* row, intptr_t word, int& oneLine);
    // `names`: every name that Build may give a control.
    RowKind(CPaintManagerUI& pm, Build build, std::initializer_list<const wchar_t*> names);
    void BuildChildren(CContainerUI* row, intptr_t word) override { m_build(m_pm, row, word, m_oneLine); }
    bool MayMake(const std::wstring& name, intptr_t word) const override;

private:
    CPaintManagerUI& m_pm;
    Build m_build;
    std::vector<std::wstring> m_names;
    int m_oneLine = -1;
};

// The picture strip at the end of a row's detail block.
CHorizontalLayoutUI* AddPictureStrip(CContainerUI* row, const UiRect& pos, const wchar_t* name);

// The hidden detail block of an add-on row: its seven labels (update,
// adapted version, version, source, author) in one line from left, top, and
// the picture strip 12 below it.
void AddPluginDetailPane(CContainerUI* row, int left, int top);

// The height of a detail text wrapped in a label's font and style within a
// width. A text too short to wrap has the height of one line, measured once
// per `oneLine` (start it at -1): measuring every row's text would cost a
// long list more than building it.
int DetailTextHeight(CPaintManagerUI& pm, const CLabelUI& label, const std::wstring& text, int width, int& oneLine);

// The text of a package size given in bytes as decimal text: "未知" when it
// is 0 or no size at all (the service gives no size for some items).
std::wstring SizeText(const std::wstring& size);
// The same of a byte count that is known ("512B" below a kilobyte, "10240KB",
// "11MB", "2.00GB"; below 0 as 0).
std::wstring SizeTextOfBytes(long long bytes);
// The same of a count that is unknown when 0 or less.
std::wstring KnownSizeText(long long bytes);

// The search filter of the lists: the key (ASCII letters without regard to
// case) is part of the labels or of the name. An empty key matches all.
bool MatchesSearch(const std::wstring& key, const std::wstring& labels, const std::wstring& name);

// The records a list shows, in answer order: all of them without a key;
// with one, the matches, each id once.
template <class T>
std::deque<T> KeepMatches(std::deque<T> records, const std::wstring& key, std::wstring T::*id) {
    if (key.empty()) return records;
    std::deque<T> kept;
    std::set<std::wstring> ids;
    for (T& record : records)
        if (MatchesSearch(key, record.labels, record.name) && ids.insert(record.*id).second)
            kept.push_back(std::move(record));
    return kept;
}

// The tracker step of an accepted answer: every loaded entry goes (its item
// list lives on while a picture worker still holds it).
template <class Page>
void ReleaseLoaded(std::deque<Page>& tracker) {
    for (auto it = tracker.begin(); it != tracker.end();) {
        if (it->loaded) it = tracker.erase(it);
        else ++it;
    }
}

// The entry of a tracker that holds the item list, or null: a picture
// worker's post is read only while the window still keeps its list.
template <class Page>
Page* FindPage(std::deque<Page>& tracker, const void* items) {
    for (Page& page : tracker)
        if (page.items.get() == items) return &page;
    return nullptr;
}

// The first child of a container whose tag is the record, or null.
CControlUI* FindByTag(CContainerUI* container, const void* record);
// The first child of a container whose user data is the text, or null.
CControlUI* FindByUserData(CContainerUI* container, const std::wstring& data);

// The image description that draws a file as it is named.
std::wstring ImageOfFile(const std::wstring& path);

// Copies the local picture paths a picture worker found into the record.
void ApplyPicturePaths(const GameInfo& from, GameInfo& to);
void ApplyPicturePaths(const PluginInfo& from, PluginInfo& to);
void ApplyPicturePaths(const AcceleratorInfo& from, AcceleratorInfo& to);
void ApplyPicturePaths(const CategoryInfo& from, CategoryInfo& to);

// One post of a list's picture worker, taken over: when the window still
// keeps the list, the item's local paths go into the window's record, and
// `page` names the tracker entry holding the list. Null (and nothing
// changed) for a list the window let go, or an index outside it.
template <class T, class Page>
T* TakePictures(std::deque<Page>& tracker, std::unique_ptr<ItemPictures<T>> pictures, intptr_t index, Page*& page) {
    page = pictures && pictures->items ? FindPage(tracker, pictures->items.get()) : nullptr;
    if (!page || index < 0 || index >= static_cast<intptr_t>(pictures->items->size())) return nullptr;
    // The window made the list and is its only writer; the worker reads the
    // picture addresses only.
    T& record = const_cast<T&>((*pictures->items)[static_cast<size_t>(index)]);
    ApplyPicturePaths(pictures->pictures, record);
    return &record;
}

// Whether the post was the list's last item and the list is the newest.
template <class Page>
bool IsLastOfNewest(const std::deque<Page>& tracker, const Page* page, intptr_t index, size_t count) {
    return page && index + 1 == static_cast<intptr_t>(count) && page == &tracker.back();
}

// The icon refresh of a list, posted by its icon worker per item: the row of
// the item shows the item's icon; the item list's last item makes its page
// loaded when the page is still the newest.
template <class T, class Page>
void RefreshIcon(CContainerUI* list, std::deque<Page>& tracker, std::unique_ptr<ItemPictures<T>> posted,
                 intptr_t index) {
    Page* page = nullptr;
    const T* record = TakePictures<T>(tracker, std::move(posted), index, page);
    if (!record) return;
    // The rows follow the items, so the row at the item's index is tried
    // first: a search of every row for every icon of a long list would cost
    // its square.
    CControlUI* at = list && index < list->GetCount() ? list->GetItemAt(static_cast<int>(index)) : nullptr;
    if (!at || at->GetTag() != TagOf(record)) at = FindByTag(list, record);
    // A row whose controls are not made yet shows the icon when they are.
    if (auto* row = dynamic_cast<CContainerUI*>(at))
        row->WhenBuilt(
            [](CContainerUI* built, const void* item) {
                if (built->GetCount() > 0)
                    built->GetItemAt(0)->SetBkImage(ImageOfFile(static_cast<const T*>(item)->icon_path));
            },
            record);
    const auto& items = *static_cast<const std::deque<T>*>(page->items.get());
    if (IsLastOfNewest(tracker, page, index, items.size())) page->loaded = true;
}

// Parses an answer's text; false when it is not JSON.
bool ParseJson(const std::string& text, Json::Value& root);

} // namespace rows
