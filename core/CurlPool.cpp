#include "core/CurlPool.h"

#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

const long kMaxRedirects = 30;
// Handles kept for later transfers; more than the client ever runs at once.
const size_t kMaxIdle = 16;
// How long a handle keeps the CA store it parsed.
const long kCaCacheSeconds = 24 * 60 * 60;

// Where certificates are looked up. An empty text leaves libcurl's default.
struct Trust {
    std::string caFile;
    std::string caPath;
    bool noCaPath = false;  // clear libcurl's default CA folder
};

struct Pool {
    std::mutex lock;
    bool open = false;
    bool trustLoaded = false;
    Trust trust;
    CURLSH* share = nullptr;
    std::vector<CURL*> idle;
};

Pool& ThePool() {
    static Pool pool;
    return pool;
}

// One lock per kind of shared data, as libcurl asks for when handles on
// several threads use one share handle. Never destroyed: a share handle that
// was still in use at Close is left alive, with its locks.
std::mutex& ShareLock(curl_lock_data data) {
    static std::mutex locks[CURL_LOCK_DATA_LAST];
    return locks[data < CURL_LOCK_DATA_LAST ? data : CURL_LOCK_DATA_NONE];
}

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void*) { ShareLock(data).lock(); }
void UnlockShare(CURL*, curl_lock_data data, void*) { ShareLock(data).unlock(); }

CURLSH* MakeShare() {
    CURLSH* share = curl_share_init();
    if (!share) return nullptr;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &LockShare);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &UnlockShare);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    return share;
}

std::string DefaultText(CURL* probe, CURLINFO info) {
    char* text = nullptr;
    if (curl_easy_getinfo(probe, info, &text) != CURLE_OK || !text) return {};
    return text;
}

Trust LoadTrust() {
    Trust trust;
    CURL* probe = curl_easy_init();
    if (!probe) return trust;
    const std::string bundle = DefaultText(probe, CURLINFO_CAINFO);
    const std::string folder = DefaultText(probe, CURLINFO_CAPATH);
    curl_easy_cleanup(probe);

    // A file that cannot be read is left out, as if it were not named.
    const char* extra = std::getenv("QUELORA_CA_FILE");
    if (extra && *extra && access(extra, R_OK) == 0) {
        // One file plus the system folder, whose certificates are read only
        // when a chain needs them: far cheaper than parsing the whole bundle
        // again with the extra certificate appended.
        trust.caFile = extra;
        trust.caPath = folder;
    } else if (!bundle.empty()) {
        // The bundle alone: libcurl caches a parsed CA store only when no CA
        // folder is set. The folder holds the same certificates as the bundle.
        trust.caFile = bundle;
        trust.noCaPath = true;
    }
    return trust;
}

void ApplyTrust(CURL* h, const Trust& trust) {
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!trust.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, trust.caFile.c_str());
    if (!trust.caPath.empty()) curl_easy_setopt(h, CURLOPT_CAPATH, trust.caPath.c_str());
    if (trust.noCaPath) curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, kCaCacheSeconds);
}

bool StartsOnHttps(const std::string& url) {
    size_t first = url.find_first_not_of(" \t");
    size_t scheme = url.find("://");
    if (first == std::string::npos || scheme == std::string::npos || scheme < first) return false;
    return scheme - first == 5 && strncasecmp(url.c_str() + first, "https", 5) == 0;
}

} // namespace

void CurlPool::Open() {
    // Nothing learnt under an earlier opening (or other trust) carries over.
    Close();
    Trust trust = LoadTrust();
    CURLSH* share = MakeShare();
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> g(pool.lock);
    pool.trust = trust;
    pool.trustLoaded = true;
    pool.share = share;
    pool.open = true;
}

void CurlPool::Close() {
    Pool& pool = ThePool();
    std::vector<CURL*> idle;
    CURLSH* share = nullptr;
    {
        std::lock_guard<std::mutex> g(pool.lock);
        pool.open = false;
        idle.swap(pool.idle);
        share = pool.share;
        pool.share = nullptr;
    }
    for (CURL* h : idle) curl_easy_cleanup(h);
    // A handle still out (a transfer that outlived its owner) keeps the share
    // handle in use; it is then left to the process's end.
    if (share) curl_share_cleanup(share);
}

CURL* CurlPool::Take() {
    Pool& pool = ThePool();
    CURL* h = nullptr;
    CURLSH* share = nullptr;
    Trust trust;
    {
        std::lock_guard<std::mutex> g(pool.lock);
        if (!pool.trustLoaded) {
            pool.trust = LoadTrust();
            pool.trustLoaded = true;
        }
        if (!pool.idle.empty()) {
            h = pool.idle.back();  // the most recently used has the freshest connections
            pool.idle.pop_back();
        }
        share = pool.share;
        trust = pool.trust;
    }
    if (!h) h = curl_easy_init();
    if (!h) return nullptr;
    if (share) curl_easy_setopt(h, CURLOPT_SHARE, share);
    ApplyTrust(h, trust);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    return h;
}

void CurlPool::Give(CURL* handle) {
    if (!handle) return;
    // Nothing of the last transfer (callbacks, their data, headers) stays set.
    curl_easy_reset(handle);
    Pool& pool = ThePool();
    {
        std::lock_guard<std::mutex> g(pool.lock);
        if (pool.open && pool.idle.size() < kMaxIdle) {
            pool.idle.push_back(handle);
            return;
        }
    }
    curl_easy_cleanup(handle);
}

void CurlPool::SetUrl(CURL* handle, const std::string& url) {
    const char* allowed = StartsOnHttps(url) ? "https" : "http,https";
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, allowed);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, allowed);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
}
