// The picture cache's steps for one picture and for the pictures of each kind
// of record.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>

#include <unistd.h>

#include "api/ThreadFunc.h"
#include "core/Globals.h"
#include "core/Md5.h"
#include "core/Stdafx.h"
#include "core/SystemHelpers.h"
#include "platform/Text.h"

namespace threadfunc {

namespace {

constexpr size_t kDigestLength = 32;
constexpr size_t kMaxNameBytes = 255;

bool IsDigest(const std::wstring& stem) {
    if (stem.size() != kDigestLength) return false;
    for (wchar_t c : stem)
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
    return true;
}

bool IsPlainName(const std::wstring& name) {
    for (wchar_t c : name)
        if (c < 0x20 || c == 0x7f) return false;
    return WideToUtf8(name).size() <= kMaxNameBytes;
}

bool Matches(const std::wstring& file, const std::string& digest) {
    return CMd5A().HashFile(file, nullptr, nullptr) == digest;
}

void Remove(const std::wstring& file) {
    std::error_code ec;
    std::filesystem::remove(platform::FileName(file), ec);
}

// A name of its own beside the cache file for each fetch.
std::wstring FetchName(const std::wstring& file) {
    static std::atomic<unsigned> counter{0};
    return file + L"." + std::to_wstring(getpid()) + L"-" + std::to_wstring(counter++) + L".fetch";
}

// Workers that fetch the same cache file take turns, so that none deletes a
// wrong file just as another one put the right file in its place, and the
// second one finds the picture the first one fetched.
class CacheFileTurns {
public:
    // False when this worker was asked to stop while it waited.
    bool Take(const std::wstring& file) {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (m_busy.count(file)) {
            m_changed.wait_for(lock, std::chrono::milliseconds(50));
            if (platform::StopRequestedOnThisThread()) return false;
        }
        m_busy.insert(file);
        return true;
    }
    void Give(const std::wstring& file) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_busy.erase(file);
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<std::wstring> m_busy;
};

CacheFileTurns& Turns() {
    static CacheFileTurns turns;
    return turns;
}

// The fetches that failed in this run, by cache file and address (two
// addresses may name one cache file, and one may serve what the other cannot).
class FailedFetches {
public:
    bool Has(const std::string& key) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_failed.count(key) != 0;
    }
    void Add(const std::string& key) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failed.insert(key);
    }

private:
    std::mutex m_mutex;
    std::set<std::string> m_failed;
};

FailedFetches& Failed() {
    static FailedFetches failed;
    return failed;
}

// Fetches the picture into its cache file; false when it could not be had
// with the right content. Runs during the caller's turn on the file.
bool Fetch(const std::string& url, const std::wstring& file, const std::string& digest) {
    int code = 0;
    // Pictures are served as they are named: nothing is asked of the service.
    std::string link = g_Data.GetEncryLink(url, &code, 0, "0");
    bool fetched = false;
    if (!link.empty()) {
        std::wstring part = FetchName(file);
        fetched = DownloadFileIfMissing(link, part, true) && Matches(part, digest) &&
                  std::rename(platform::FileName(part).c_str(), platform::FileName(file).c_str()) == 0;
        Remove(part);
    }
    // A file under the picture's name that does not match it is never kept.
    if (!fetched) Remove(file);
    return fetched;
}

// The path member after one picture: the cache file, else the fallback
// (unless the check keeps the member as it was).
void SetPicture(const std::string& url, std::wstring& path, PictureCheck check, const std::wstring& fallback) {
    std::wstring file = CachedPicture(url, check != PictureCheck::CheckOnly);
    if (!file.empty())
        path = file;
    else if (check != PictureCheck::NoDefault)
        path = fallback;
}

} // namespace

std::wstring CacheFolder() { return g_AppPath + L"cache/"; }

std::wstring CacheFileOf(const std::string& url) {
    std::wstring name = GetFileNamePart(Utf8ToWide(url));
    size_t dot = name.find(L'.');
    if (dot == std::wstring::npos || !IsDigest(name.substr(0, dot)) || !IsPlainName(name)) return {};
    return CacheFolder() + name;
}

std::wstring CachedPicture(const std::string& url, bool fetch) {
    std::wstring file = CacheFileOf(url);
    if (file.empty()) return {};
    std::string digest = WideToUtf8(GetFileNamePart(file).substr(0, kDigestLength));
    if (Matches(file, digest)) return file;
    const std::string key = WideToUtf8(file) + "\n" + url;
    if (!fetch || Failed().Has(key) || !Turns().Take(file)) return {};
    // Another worker may have fetched it, or failed to, while this one waited.
    bool found = Matches(file, digest) || (!Failed().Has(key) && Fetch(url, file, digest));
    if (!found && !platform::StopRequestedOnThisThread()) Failed().Add(key);
    Turns().Give(file);
    return found ? file : std::wstring();
}

GameInfo PicturesOf(const GameInfo& item, PictureCheck check) {
    GameInfo pictures;
    pictures.icon = item.icon;
    SetPicture(pictures.icon, pictures.icon_path, check, CData::DefaultGameIcon());
    return pictures;
}

PluginInfo PicturesOf(const PluginInfo& item, PictureCheck check) {
    PluginInfo pictures;
    pictures.icon = item.icon;
    SetPicture(pictures.icon, pictures.icon_path, check, CData::DefaultPluginIcon());
    return pictures;
}

AcceleratorInfo PicturesOf(const AcceleratorInfo& item, PictureCheck check) {
    AcceleratorInfo pictures;
    pictures.software_id = item.software_id;
    pictures.icon = item.icon;
    SetPicture(pictures.icon, pictures.icon_path, check, CData::GetAcceleratorIcon(WideToUtf8(item.software_id)));
    return pictures;
}

CategoryInfo PicturesOf(const CategoryInfo& item, PictureCheck check) {
    CategoryInfo pictures;
    pictures.icon = item.icon;
    pictures.big_icon = item.big_icon;
    pictures.slide_url = item.slide_url;
    pictures.logo = item.logo;
    pictures.bg_img = item.bg_img;
    CachePictures(pictures, check);
    return pictures;
}

void CachePictures(CategoryInfo& category, PictureCheck check) {
    SetPicture(category.icon, category.icon_path, check, CData::DefaultCategoryIconImage());
    SetPicture(category.big_icon, category.big_icon_path, check, CData::DefaultCategoryBigIconImage());
    SetPicture(category.slide_url, category.slide_path, check, CData::DefaultCategorySlideImage());
    SetPicture(category.logo, category.logo_path, check, CData::DefaultCategoryLogoImage());
    SetPicture(category.bg_img, category.bg_path, check, CData::DefaultCategoryBgImage());
}

void CachePictures(SlideInfo& slide, PictureCheck check) { SetPicture(slide.image, slide.image_path, check, {}); }

void CachePictures(GameDetails& details, PictureCheck check) {
    for (GameImage& image : details.images)
        SetPicture(WideToUtf8(image.url), image.image_path, check, CData::DefaultDetailsImage());
}

void CachePictures(PluginDetails& details, PictureCheck check) {
    for (PluginImage& image : details.images)
        SetPicture(WideToUtf8(image.url), image.image_path, check, CData::DefaultDetailsImage());
}

void CachePictures(CategoryDetails& details, PictureCheck check) {
    for (SlideImage& image : details.slide_images) SetPicture(image.url, image.image_path, check, {});
}

void CachePagePictures(CategoryInfo& page) {
    SetPicture(page.slide_url, page.slide_path, PictureCheck::NoDefault, {});
    SetPicture(page.logo, page.logo_path, PictureCheck::NoDefault, {});
    SetPicture(page.bg_img, page.bg_path, PictureCheck::NoDefault, {});
}

} // namespace threadfunc
