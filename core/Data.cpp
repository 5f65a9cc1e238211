/*
 * Session texts, download flags and the cached answer each sit behind a lock of their own, and
 * values leave as copies, so no caller holds a reference into shared data. A session getter or
 * setter locks for its one access only, so two calls in a row are not one atomic step. Downloads
 * are steered through a table of pointers to flags that the transfers own. The address builder
 * reads the session through the same getters and passes its result on to the browser launch.
 */
#include "core/Data.h"

#include <chrono>

#include <gio/gio.h>

#include "platform/Text.h"

namespace {

// The member comes in by reference and is copied into the return value before the guard lets go of
// the lock. Taking it by value would read it before the lock is held.
template <class T>
T Get(std::mutex& lock, const T& member) {
    std::lock_guard<std::mutex> g(lock);
    return member;
}

template <class T>
void Set(std::mutex& lock, T& member, const T& value) {
    std::lock_guard<std::mutex> g(lock);
    member = value;
}

// Only A to Z change and other letters stay as they are, so the result does not depend on the
// locale.
std::wstring LowerAscii(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a';
    return text;
}

bool IsWebAddress(const std::wstring& url) {
    std::wstring lower = LowerAscii(url);
    return lower.starts_with(L"http://") || lower.starts_with(L"https://");
}

} // namespace

CData::CData() = default;

// ---- Session and configuration ------------------------------------------------------

std::string CData::GetUserId() const {
    // The "0" is put in at reading time and m_userId itself stays empty, so storing an empty text
    // brings back the signed-out answer.
    std::lock_guard<std::mutex> g(m_sessionLock);
    return m_userId.empty() ? std::string("0") : m_userId;
}
void CData::SetUserId(const std::string& value) { Set(m_sessionLock, m_userId, value); }
std::string CData::GetToken() const { return Get(m_sessionLock, m_token); }
void CData::SetToken(const std::string& value) { Set(m_sessionLock, m_token, value); }
std::string CData::GetBbsToken() const { return Get(m_sessionLock, m_bbsToken); }
void CData::SetBbsToken(const std::string& value) { Set(m_sessionLock, m_bbsToken, value); }
std::string CData::GetUserName() const { return Get(m_sessionLock, m_userName); }
void CData::SetUserName(const std::string& value) { Set(m_sessionLock, m_userName, value); }
std::string CData::GetIsOverseas() const { return Get(m_sessionLock, m_isOverseas); }
void CData::SetIsOverseas(const std::string& value) { Set(m_sessionLock, m_isOverseas, value); }
bool CData::IsFirstLogin() const { return Get(m_sessionLock, m_isFirstLogin); }
void CData::SetFirstLogin(bool value) { Set(m_sessionLock, m_isFirstLogin, value); }
std::wstring CData::GetServiceUrl() const { return Get(m_sessionLock, m_serviceUrl); }
void CData::SetServiceUrl(const std::wstring& value) { Set(m_sessionLock, m_serviceUrl, value); }
std::wstring CData::GetChannel() const { return Get(m_sessionLock, m_channel); }
void CData::SetChannel(const std::wstring& value) { Set(m_sessionLock, m_channel, value); }
std::wstring CData::GetBbsUrl() const { return Get(m_sessionLock, m_bbsUrl); }
void CData::SetBbsUrl(const std::wstring& value) { Set(m_sessionLock, m_bbsUrl, value); }
std::wstring CData::GetPaymentProtocolUrl() const { return Get(m_sessionLock, m_paymentProtocolUrl); }
void CData::SetPaymentProtocolUrl(const std::wstring& value) { Set(m_sessionLock, m_paymentProtocolUrl, value); }
std::wstring CData::GetMySvrButtonText() const { return Get(m_sessionLock, m_mySvrButtonText); }
void CData::SetMySvrButtonText(const std::wstring& value) { Set(m_sessionLock, m_mySvrButtonText, value); }
bool CData::HasServiceAds() const { return Get(m_sessionLock, m_hasServiceAds); }
void CData::SetHasServiceAds(bool value) { Set(m_sessionLock, m_hasServiceAds, value); }

// ---- Running downloads ------------------------------------------------------------

void CData::RegisterDownload(uint32_t threadId, std::atomic<bool>* keepGoing) {
    CScopedLock g(&downloadLock);
    // Registering an id again replaces its pointer. The flag must outlive its entry, because other
    // threads write and read through this pointer until the entry is removed.
    downloads[threadId] = keepGoing;
}

void CData::UnregisterDownload(uint32_t threadId) {
    CScopedLock g(&downloadLock);
    downloads.erase(threadId);
}

void CData::SetDownloadFlag(uint32_t threadId, bool keepGoing) {
    CScopedLock g(&downloadLock);
    auto it = downloads.find(threadId);
    // An id that is no longer in the table is ignored, so a stop request that comes after the
    // download ended does nothing.
    if (it != downloads.end() && it->second) it->second->store(keepGoing);
}

bool CData::IsDownloadGoing(uint32_t threadId) const {
    CScopedLock g(&downloadLock);
    auto it = downloads.find(threadId);
    // An unknown id, a null flag and a flag set to false all give the same answer.
    return it != downloads.end() && it->second && it->second->load();
}

unsigned CData::GetDownloadCount() const {
    CScopedLock g(&downloadLock);
    return static_cast<unsigned>(downloads.size());
}

uint32_t CData::StopFirstDownload(bool keepGoing) {
    CScopedLock g(&downloadLock);
    if (downloads.empty()) return 0;
    // The map is ordered by id, so begin() is the smallest. With 7 and 12 registered, three calls
    // return 7, 12 and 0. The removed download counts as not going from here on, even if its
    // thread is still winding down, and its own later UnregisterDownload finds nothing to erase.
    auto first = downloads.begin();
    // Copied out first, since the erase below destroys the entry that `first` points to.
    uint32_t id = first->first;
    if (first->second) first->second->store(keepGoing);
    downloads.erase(first);
    return id;
}

// ---- Answer cache ---------------------------------------------------------------------

uint32_t CData::CurrentTick() {
    // The steady clock is not moved by changes of the system time. Cut to 32 bits, the count
    // starts over after about 49.7 days.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint32_t>(ms.count());
}

void CData::SetCachedResponse(const std::wstring& key1, const std::wstring& key2, const std::string& text) {
    SetCachedResponse(key1, key2, text, CurrentTick());
}

std::string CData::GetCachedResponse(const std::wstring& key1, const std::wstring& key2) const {
    return GetCachedResponse(key1, key2, CurrentTick());
}

void CData::SetCachedResponse(const std::wstring& key1, const std::wstring& key2, const std::string& text,
                              uint32_t tick) {
    // The keys, text and tick change under one lock, so a reader cannot pair new keys with an old
    // text. The previous entry is lost whatever its keys were.
    std::lock_guard<std::mutex> g(m_cacheLock);
    m_cacheKey1 = key1;
    m_cacheKey2 = key2;
    m_cacheText = text;
    m_cacheTick = tick;
}

std::string CData::GetCachedResponse(const std::wstring& key1, const std::wstring& key2, uint32_t tick) const {
    std::lock_guard<std::mutex> g(m_cacheLock);
    // An empty result means a miss or a stored empty text; the caller cannot tell them apart.
    if (key1 != m_cacheKey1 || key2 != m_cacheKey2) return {};
    // The subtraction works across the wrap: stored at 4294967000 and read at 1000, the age is
    // 1296 ms and the entry is still good. An age of exactly 60000 passes, and a tick earlier than
    // the stored one gives a huge age and misses.
    if (static_cast<uint32_t>(tick - m_cacheTick) > 60000u) return {};
    return m_cacheText;
}

// ---- Keys and addresses ---------------------------------------------------------------

std::wstring CData::MakeItemKey(const std::wstring& a, const std::wstring& b, const std::wstring& c) {
    // For example "12", "AddOn" and "1.0B" give "12|addon|1.0b", so spellings that differ only in
    // ASCII case share one key.
    return LowerAscii(a + L"|" + b + L"|" + c);
}

std::wstring CData::BuildUrlWithToken(const std::wstring& url) const {
    std::wstring forum = LowerAscii(GetBbsUrl());
    // The empty check must stay: an empty text is found in every string, so without it any address
    // would get the token while no forum address is set.
    if (forum.empty() || LowerAscii(url).find(forum) == std::wstring::npos) return url;
    // The original address is kept: paths and queries may be case-sensitive.
    std::wstring result = url;
    // "/t?id=5" goes on with "&token=", while "/t" has no query yet and starts one with "?token=".
    result += url.find(L'?') != std::wstring::npos ? L"&token=" : L"?token=";
    result += platform::FromUtf8(GetBbsToken());
    return result;
}

void CData::OpenUrlWithToken(std::wstring url) const {
    url = BuildUrlWithToken(url);
    // Checked after the token is added, which only appends and so leaves the scheme as it was. An
    // empty address stops here too.
    if (!IsWebAddress(url)) return;
    GError* error = nullptr;
    // On failure GLib allocates the error and leaves it to the caller, so it is freed here even
    // though nobody reads it.
    if (!g_app_info_launch_default_for_uri(platform::ToUtf8(url).c_str(), nullptr, &error)) g_clear_error(&error);
}

std::wstring CData::DefaultCategoryLogoImage() { return L"/img/CategoryInfoLogoIconDef.png"; }
std::wstring CData::DefaultCategoryBgImage() { return L"/img/CategoryInfoBgIconDef.png"; }
std::wstring CData::DefaultCategoryIconImage() { return L"/img/CategoryInfoIconDef.png"; }
std::wstring CData::DefaultCategorySlideImage() { return L"/img/CategoryInfoSlideIconDef.png"; }
std::wstring CData::DefaultCategoryBigIconImage() { return L"/img/CategoryInfoBigIconDef.png"; }
std::wstring CData::DefaultDetailsImage() { return L"/img/PluginsDetailsIconDef.png"; }
std::wstring CData::DefaultPluginIcon() { return L"/img/PluginIconDef.png"; }
std::wstring CData::DefaultGameIcon() { return L"/img/GameIconDef.png"; }

// Any id other than "1" and "2", the empty one included, gets the last picture, so the result is
// never empty.
std::wstring CData::GetAcceleratorIcon(const std::string& softwareId) {
    if (softwareId == "1") return L"/img/korva.png";
    if (softwareId == "2") return L"/img/ravo.png";
    return L"/img/pellin.png";
}
