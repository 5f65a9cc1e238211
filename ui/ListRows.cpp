/*
 * Builds the controls of the catalogue rows and supplies the helpers the lists share: size texts,
 * the search filter, finding a row, copying picture paths and reading JSON. The Add functions put
 * children into a row one after another, and the download display later reaches them by position,
 * so the order of creation is part of the contract with the DownloadChildren tables. Controls that
 * belong to a running download start hidden.
 */
#include "ui/ListRows.h"

#include <climits>
#include <cstdio>

#include "core/Data.h"
#include "uikit/PaintManager.h"
#include "uikit/ViewImageWnd.h"
#include "uikit/ScrollBar.h"
#include "uikit/ControlTag.h"

namespace rows {

CLabelUI* AddLabel(CContainerUI* parent, const UiRect& pos, UiColor color, int font, const std::wstring& text,
                   const wchar_t* name) {
    auto* label = AddChild<CLabelUI>(parent, pos, name);
    label->SetTextColor(color);
    // A negative font number, as the title in AddItemHead passes, leaves the label's font as it
    // is.
    if (font >= 0) label->SetFont(font);
    label->SetText(text);
    return label;
}

CButtonUI* AddButton(CContainerUI* parent, const UiRect& pos, const wchar_t* name, const std::wstring& normalImage,
                     const std::wstring& hotImage) {
    auto* button = AddChild<CButtonUI>(parent, pos, name);
    button->SetNormalImage(normalImage);
    button->SetHotImage(hotImage);
    return button;
}

// Lays the labels out from left to right, moving `left` past each gap and width: from left = 20
// the first covers 20 to 175 and the second starts at 175 + 17 = 192. A gap of 0 puts a gold name
// directly behind its grey caption. The labels start hidden.
void AddPluginDetailPane(CContainerUI* row, int left, int top) {
    const int firstLeft = left, bottom = top + 17;
    struct Pane {
        const wchar_t* name;
        int gap;
        int width;
        UiColor color;
        const wchar_t* text;
    };
    const Pane panes[] = {
        {L"plugin_updata_label", 0, 155, kGrey, L"更新："},     {L"plugin_adept_label", 17, 80, kGrey, L"适配："},
        {L"plugin_version_label", 17, 120, kGrey, L"版本："},   {L"plugin_sourcelabel_label", 17, 35, kGrey, L"来源："},
        {L"plugin_sourcename_label", 0, 60, kGold, L""},       {L"plugin_authorlabel_label", 17, 35, kGrey, L"作者："},
        {L"plugin_authorname_label", 0, 60, kGold, L""},
    };
    for (const Pane& p : panes) {
        left += p.gap;
        CLabelUI* label = AddLabel(row, {left, top, left + p.width, bottom}, p.color, 2, p.text, p.name);
        // The two short captions just fit; an ellipsis would take their colon.
        const unsigned ellipsis = p.width > 35 ? UITEXT_END_ELLIPSIS : 0;
        label->SetTextStyle(UITEXT_LEFT | UITEXT_VCENTER | UITEXT_SINGLELINE | ellipsis);
        label->SetVisible(false);
        left += p.width;
    }
    // Needs the saved firstLeft, since the loop has moved `left` to the end of the labels. With
    // top = 60 the labels end at 77 and the strip covers 89 to 191.
    AddPictureStrip(row, {firstLeft, bottom + 12, firstLeft + 656, bottom + 12 + 102}, L"plugin_picture_hor");
}

// Creates six children in a fixed order: an empty square, title, detail, state, size and status.
// Positions 3, 4 and 5 in the DownloadChildren tables are the last three, so this must run first
// on an empty row, and a control added or moved here shifts those positions. Returns the detail
// label.
CLabelUI* AddItemHead(CContainerUI* row, const std::wstring& name, const std::wstring& detail,
                      const wchar_t* detailName, int detailBottom, const std::wstring& size, bool installed) {
    AddChild<CControlUI>(row, {20, 12, 60, 52});
    CLabelUI* title = AddLabel(row, {76, 12, 376, 32}, kWhite, -1, name);
    // A name too long for the 300 pixels ends in an ellipsis; the tooltip still gives it whole.
    title->SetToolTip(name);
    title->SetAttribute(L"endellipsis", L"true");
    CLabelUI* text = AddLabel(row, {76, 32, 376, detailBottom}, kGrey, 2, detail, detailName);
    text->SetAttribute(L"align", L"left");
    text->SetTextStyle(UITEXT_LEFT | UITEXT_TOP | UITEXT_WORDBREAK);
    AddLabel(row, {386, 22, 446, 42}, kGreen, 2, L"")->SetVisible(false);
    AddLabel(row, {464, 22, 560, 42}, kWhite, 2, SizeText(size));
    // Wide enough for "已下载100.0%" up to the cancel button.
    AddLabel(row, {568, 22, 668, 42}, kWhite, 2, installed ? L"已安装" : L"")->SetVisible(installed);
    return text;
}

// Visible when not installed, the opposite of AddViewButton, so with the same flag just one of the
// two shows; ShowFinished swaps them later.
CButtonUI* AddDownloadButton(CContainerUI* row, const UiRect& pos, const wchar_t* name, const std::wstring& text,
                             bool installed) {
    CButtonUI* button = AddButton(row, pos, name, L"img/download.png", L"img/download_hot.png");
    button->SetAttribute(L"align", L"center");
    button->SetTextColor(kWhite);
    button->SetText(text);
    button->SetVisible(!installed);
    return button;
}

// Starts with no width and hidden; SetBar gives it its width and the row's height.
void AddProgress(CContainerUI* row) {
    CControlUI* progress = AddChild<CControlUI>(row, {0, 0, 0, 64});
    progress->SetBkImage(L"img/process.png");
    progress->SetVisible(false);
}

void AddCancelButton(CContainerUI* row, const UiRect& pos, const wchar_t* name) {
    CButtonUI* cancel = AddChild<CButtonUI>(row, pos, name);
    cancel->SetToolTip(L"取消下载");
    cancel->SetBkImage(L"img/cancel.png");
    cancel->SetVisible(false);
}

CButtonUI* AddViewButton(CContainerUI* row, const UiRect& pos, const wchar_t* name, const wchar_t* text,
                         bool installed) {
    CButtonUI* button = AddButton(row, pos, name, L"img/view.png", L"img/view_hot.png");
    button->SetAttribute(L"align", L"left");
    button->SetTextColor(kWhite);
    button->SetTextPadding({33, 0, 0, 0});
    button->SetText(text);
    button->SetVisible(installed);
    return button;
}

RowKind::RowKind(CPaintManagerUI& pm, Build build, std::initializer_list<const wchar_t*> names)
    : m_pm(pm), m_build(build), m_names(names.begin(), names.end()) {}

// The name alone decides, compared exactly and with case; the second argument plays no part. A
// kind made without names answers false.
bool RowKind::MayMake(const std::wstring& name, intptr_t) const {
    for (const std::wstring& n : m_names)
        if (n == name) return true;
    return false;
}

CHorizontalLayoutUI* AddPictureStrip(CContainerUI* row, const UiRect& pos, const wchar_t* name) {
    auto* strip = AddChild<CHorizontalLayoutUI>(row, pos, name);
    strip->SetChildPadding(10);
    strip->SetAttribute(L"hscrollbar", L"true");
    // Asked for after the attribute above has switched the bar on; without a bar the strip is
    // returned unstyled.
    if (CScrollBarUI* bar = strip->GetHorizontalScrollBar()) {
        bar->SetEnabled(true);
        bar->SetFixedHeight(2);
        bar->SetLineSize(82);
        bar->SetThumbColor(0xFF67667E);
    }
    return strip;
}

// Measures the text only where it might need more than one line. The caller keeps oneLine between
// calls, starting below 0, and must use it for just one font, width and text style, since the
// cached height depends on all three. The width must not be negative, or the cast makes it huge.
int DetailTextHeight(CPaintManagerUI& pm, const CLabelUI& label, const std::wstring& text, int width, int& oneLine) {
    const TFontInfo* font = pm.GetFont(label.GetFont());
    // No glyph of the font is wider than its size and a little more.
    const size_t widest = font ? static_cast<size_t>(font->size) + 2 : 0;
    // At font size 12 a glyph counts as 14: in a width of 300, 21 characters (294) surely fit, 22
    // (308) are measured. An unknown font gives widest 0 and so a real measurement.
    const bool short_ = widest > 0 && text.size() * widest <= static_cast<size_t>(width) &&
                        text.find_first_of(L"\r\n") == std::wstring::npos;
    if (!short_ || text.empty()) return pm.MeasureText(text, label.GetFont(), width, label.GetTextStyle()).cy;
    if (oneLine < 0) oneLine = pm.MeasureText(L"国", label.GetFont(), width, label.GetTextStyle()).cy;
    return oneLine;
}

// Skips leading white space, takes one sign and stops at the first character that is no digit: "
// 1536" becomes "1KB", while an empty text counts as 0 and reads as unknown.
std::wstring SizeText(const std::wstring& size) {
    // The leading number as a signed count of bytes; a negative size is no
    // size at all (it would otherwise read as an enormous unsigned count).
    long long bytes = 0;
    size_t i = 0;
    while (i < size.size() && (size[i] == L' ' || (size[i] >= L'\t' && size[i] <= L'\r'))) ++i;
    bool negative = false;
    if (i < size.size() && (size[i] == L'+' || size[i] == L'-')) negative = size[i++] == L'-';
    for (; i < size.size() && size[i] >= L'0' && size[i] <= L'9'; ++i) {
        // Up to this bound another digit still fits; beyond it the count stays at the maximum,
        // since signed overflow is undefined.
        if (bytes > (LLONG_MAX - 9) / 10) {
            bytes = LLONG_MAX;
            break;
        }
        bytes = bytes * 10 + (size[i] - L'0');
    }
    return KnownSizeText(negative ? 0 : bytes);
}

// For totals, where 0 means not known. ShowPhase formats the bytes done with SizeTextOfBytes
// instead, because there 0 is a real amount and reads "0B".
std::wstring KnownSizeText(long long bytes) { return bytes > 0 ? SizeTextOfBytes(bytes) : L"未知"; }

std::wstring SizeTextOfBytes(long long bytes) {
    if (bytes < 0) bytes = 0;
    // Less than a kilobyte is no "0KB": a small add-on has a size.
    if (bytes < 1024) return std::to_wstring(bytes) + L"B";
    // Each division drops the remainder, and a unit starts only above its limit: 10 MB gives
    // "10240KB", 11 MB "11MB", 2048 MB still "2048MB" and 2560 MB "2.50GB". The limits also keep
    // the numbers cast to int small.
    const long long kb = bytes / 1024;
    const unsigned long long mb = static_cast<unsigned long long>(kb) / 1024;
    const double gb = static_cast<double>(mb) / 1024.0;
    wchar_t text[256];
    if (gb > 2.0) std::swprintf(text, 256, L"%.02fGB", gb);
    else if (mb > 10) std::swprintf(text, 256, L"%dMB", static_cast<int>(static_cast<unsigned>(mb)));
    else std::swprintf(text, 256, L"%dKB", static_cast<int>(static_cast<unsigned>(kb)));
    return text;
}

namespace {

// Changes only A to Z, so other letters must match in their exact case.
std::wstring LowerAscii(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

} // namespace

// The key may stand anywhere in the labels or the name; an empty key lets every item through.
bool MatchesSearch(const std::wstring& key, const std::wstring& labels, const std::wstring& name) {
    if (key.empty()) return true;
    const std::wstring k = LowerAscii(key);
    return LowerAscii(labels).find(k) != std::wstring::npos || LowerAscii(name).find(k) != std::wstring::npos;
}

std::wstring ImageOfFile(const std::wstring& path) { return CViewImageWnd::ImageOfFile(path); }

// Compares the tag made from the pointer; the record's contents are not read here.
CControlUI* FindByTag(CContainerUI* container, const void* record) {
    if (!container || !record) return nullptr;
    for (int i = 0; i < container->GetCount(); ++i) {
        CControlUI* item = container->GetItemAt(i);
        if (item->GetTag() == TagOf(record)) return item;
    }
    return nullptr;
}

// The first match wins when several children carry the same data.
CControlUI* FindByUserData(CContainerUI* container, const std::wstring& data) {
    if (!container) return nullptr;
    for (int i = 0; i < container->GetCount(); ++i) {
        CControlUI* item = container->GetItemAt(i);
        if (item->GetUserData() == data) return item;
    }
    return nullptr;
}

// These overloads copy picture paths only; the other fields of `to` keep their values.
void ApplyPicturePaths(const GameInfo& from, GameInfo& to) { to.icon_path = from.icon_path; }
void ApplyPicturePaths(const PluginInfo& from, PluginInfo& to) { to.icon_path = from.icon_path; }
void ApplyPicturePaths(const AcceleratorInfo& from, AcceleratorInfo& to) { to.icon_path = from.icon_path; }
void ApplyPicturePaths(const CategoryInfo& from, CategoryInfo& to) {
    to.icon_path = from.icon_path;
    to.big_icon_path = from.big_icon_path;
    to.slide_path = from.slide_path;
    to.logo_path = from.logo_path;
    to.bg_path = from.bg_path;
}

// False covers both an answer that ParseAnswer rejects and a standard exception it throws, so
// callers need to test just the result before using root.
bool ParseJson(const std::string& text, Json::Value& root) {
    // An answer nested too deep makes the reader throw: it is unreadable too.
    try {
        return ParseAnswer(text, root);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace rows
