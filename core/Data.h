#pragma once
// The one process-wide data object of the client (g_Data) and the web request
// scheme built on it: the session, the server's configuration, the channel,
// the table of running downloads, a one-entry answer cache, config.ini and the
// cached local add-on list.
//
// Every member is shared between the window thread and the workers, so each
// group has its lock and every getter returns a copy.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include <json/value.h>

#include "core/Records.h"
#include "platform/CritSec.h"

class CData {
public:
    CData();
    CData(const CData&) = delete;
    CData& operator=(const CData&) = delete;

    // ---- Session and server configuration ----------------------------------
    // "0" while nobody is signed in.
    std::string GetUserId() const;
    void SetUserId(const std::string& value);
    std::string GetToken() const;
    void SetToken(const std::string& value);
    std::string GetBbsToken() const;
    void SetBbsToken(const std::string& value);
    std::string GetUserName() const;
    void SetUserName(const std::string& value);
    std::string GetIsOverseas() const;
    void SetIsOverseas(const std::string& value);
    bool IsFirstLogin() const;
    void SetFirstLogin(bool value);
    std::wstring GetServiceUrl() const;
    void SetServiceUrl(const std::wstring& value);
    std::wstring GetChannel() const;
    void SetChannel(const std::wstring& value);
    std::wstring GetBbsUrl() const;
    void SetBbsUrl(const std::wstring& value);
    std::wstring GetPaymentProtocolUrl() const;
    void SetPaymentProtocolUrl(const std::wstring& value);
    std::wstring GetMySvrButtonText() const;
    void SetMySvrButtonText(const std::wstring& value);
    bool HasServiceAds() const;
    void SetHasServiceAds(bool value);

    // ---- Running downloads ---------------------------------------------------
    // Each download thread registers the keep-going flag of its transfer under
    // its thread id; the table does not own the flags.
    void RegisterDownload(uint32_t threadId, std::atomic<bool>* keepGoing);
    void UnregisterDownload(uint32_t threadId);
    void SetDownloadFlag(uint32_t threadId, bool keepGoing);
    // True while the thread is registered and its flag says keep going.
    bool IsDownloadGoing(uint32_t threadId) const;
    unsigned GetDownloadCount() const;
    // Stores the value into the flag of the smallest thread id, removes that
    // entry and returns its id; 0 when nothing runs.
    uint32_t StopFirstDownload(bool keepGoing);

    // ---- One-entry answer cache ----------------------------------------------
    // An entry stays good for 60000 ms (an unsigned 32-bit tick difference, so
    // a wrapped tick counts as old); keys are compared exactly.
    void SetCachedResponse(const std::wstring& key1, const std::wstring& key2, const std::string& text);
    std::string GetCachedResponse(const std::wstring& key1, const std::wstring& key2) const;
    // The same at a given tick (milliseconds of the monotonic clock, cut to 32 bits).
    void SetCachedResponse(const std::wstring& key1, const std::wstring& key2, const std::string& text,
                           uint32_t tick);
    std::string GetCachedResponse(const std::wstring& key1, const std::wstring& key2, uint32_t tick) const;
    static uint32_t CurrentTick();

    // a + "|" + b + "|" + c with the ASCII capitals made small.
    static std::wstring MakeItemKey(const std::wstring& a, const std::wstring& b, const std::wstring& c);

    // The address as given, with the forum token appended when the address
    // belongs to the forum (the forum address is matched without regard to
    // ASCII case).
    std::wstring BuildUrlWithToken(const std::wstring& url) const;
    // Opens BuildUrlWithToken(url) in the user's browser; only http and https
    // addresses are opened. Nothing is reported.
    void OpenUrlWithToken(std::wstring url) const;

    // ---- Default pictures --------------------------------------------------
    // Pictures of the skin (paths inside the skin archive) that stand in for
    // catalogue pictures that could not be had, so that every row, tile and
    // detail pane shows something.
    static std::wstring DefaultCategoryLogoImage();
    static std::wstring DefaultCategoryBgImage();
    static std::wstring DefaultCategoryIconImage();
    static std::wstring DefaultCategorySlideImage();
    static std::wstring DefaultCategoryBigIconImage();
    static std::wstring DefaultDetailsImage();
    static std::wstring DefaultPluginIcon();
    static std::wstring DefaultGameIcon();
    // The brand picture of an accelerator by its software id, compared exactly.
    static std::wstring GetAcceleratorIcon(const std::string& softwareId);

    // ---- Request headers and the machine id ----------------------------------
    // Six "Name: value" lines joined by CR LF, no line break after the last.
    std::string BuildRequestHeaders();
    // 32 lower-case hex digits; computed once per process.
    std::string GetClientUuid();
    // Installed memory in KB (bytes when only the total physical memory can be had).
    int64_t GetInstalledMemory();

    // ---- Download links (core/DataEncryLink.cpp) -----------------------------
    // The download address of a stored file address. With a file-address
    // type other than 1 the address comes back unchanged and nothing is sent;
    // type 1 asks the service. Blocks until the answer (or the fallback
    // answer) is there. Returns "" on every failure: 10015 (downloads used up)
    // is stored in *resultCode and reported nowhere else; every other failure
    // goes to the server-error sink with its code (0 when the answer could not
    // be read) and the text to show.
    std::string GetEncryLink(const std::string& fileUrl, int* resultCode, int fileUrlType,
                             const std::string& cdnType);
    // The same, always asking the service, with the report type sent along.
    std::string GetEncryLinkForReport(const std::string& fileUrl, int* resultCode, const std::wstring& reportType,
                                      const std::string& cdnType);
    // Where the link failures go (the main window installs it while it
    // exists); called on the requesting thread. An empty sink drops them.
    using ServerErrorSink = std::function<void(int code, std::wstring text)>;
    static void SetServerErrorSink(ServerErrorSink sink);

    // ---- config.ini ----------------------------------------------------------
    // In the folder "queloraplay" of the user's data folder, created at the
    // first call; the path is computed once. The items' install records in
    // it are install/InstallRecords.h's.
    std::wstring GetConfigIniPath();
    bool SetLocalPluginGamePath(const std::wstring& gameName, const std::wstring& path);
    std::wstring GetLocalPluginGamePath(const std::wstring& gameName);

    // ---- Cached local add-on list --------------------------------------------
    // The add-ons of the cached getGamesLocalPlugins answer for the category and
    // game version, by lower-cased name. The last parse is kept while the cached
    // text stays the same; every returned entry carries the category, game
    // version and game path passed in.
    std::map<std::wstring, PluginEntry> ParsePluginList(const std::wstring& categoryId,
                                                        const std::wstring& gameVersion,
                                                        const std::wstring& gamePath);
    // The same for an answer text in hand (the one a fetch just returned), so
    // that another game's fetch in between cannot empty the list.
    std::map<std::wstring, PluginEntry> ParsePluginText(const std::string& text, const std::wstring& categoryId,
                                                        const std::wstring& gameVersion,
                                                        const std::wstring& gamePath);

private:
    mutable std::mutex m_sessionLock; // session, configuration texts, channel
    std::string m_userId;
    std::string m_token;
    std::string m_bbsToken;
    std::string m_userName;
    std::string m_isOverseas;
    bool m_isFirstLogin = false;
    std::wstring m_serviceUrl;
    std::wstring m_channel = L"0";
    std::wstring m_bbsUrl;
    std::wstring m_paymentProtocolUrl;
    std::wstring m_mySvrButtonText;
    bool m_hasServiceAds = false;

    std::once_flag m_clientUuidOnce;
    std::string m_clientUuid;

    // The running downloads' keep-going flags by thread id, and their lock.
    mutable CCritSec downloadLock;
    std::map<uint32_t, std::atomic<bool>*> downloads;

    mutable std::mutex m_cacheLock;
    uint32_t m_cacheTick = 0;
    std::wstring m_cacheKey1;
    std::wstring m_cacheKey2;
    std::string m_cacheText;

    std::once_flag m_configPathOnce;
    std::wstring m_configPath;

    std::mutex m_memoLock;
    std::string m_memoText;
    std::map<std::wstring, PluginEntry> m_memoMap;
};

extern CData g_Data;

// ---- The web request scheme ------------------------------------------------------

// The fields of one call by name. A std::map keeps them in ascending byte order
// of their names, the order in which they are sent and signed.
using RequestFields = std::map<std::string, std::string>;

// "name=value" pairs joined by "&", each value URL-encoded and its ASCII
// capitals made small ("ts" taken as it is), then the signing key.
std::string BuildSignatureText(const RequestFields& fields);
// The form body: the same pairs with the values URL-encoded as they are, then
// "&sign=" and the MD5 of the signature text. A missing "ts" is added with the
// current time.
std::string BuildSignedBody(RequestFields fields);

// Posts the body to the API host + path with the header block. When the status
// is outside 200..300 or the answer is empty: waits 3000 ms (cut short when
// this worker is asked to stop, which gives up the call with an empty answer),
// logs the first answer (or the transfer's error text) under the given source
// and line (no line when logLine is 0), and posts the same body to the fallback
// server + path, whose answer counts whatever its status. Returns the answer
// text that counts; sent, when given, says how the try that counts went.
struct SendResult {
    long status = 0;       // its HTTP status (0: no answer came)
    int curlCode = 0;      // libcurl's result
    std::string address;   // where it went
};
std::string SendWithFallback(const std::string& path, const std::string& body, const wchar_t* logSource,
                             int logLine, SendResult* sent = nullptr);
// Builds the signed body of the fields and sends it as above.
std::string CallService(const std::string& path, RequestFields fields, const wchar_t* logSource, int logLine);

// ---- The answer envelope --------------------------------------------------------

inline constexpr int kCodeSuccess = 10001;
inline constexpr int kCodeDownloadsUsedUp = 10015;
// The session is no longer valid.
bool IsSessionExpiredCode(int code);

// False when the text is not JSON, or is JSON the reader cannot take (nested
// too deep); never raises.
bool ParseAnswer(const std::string& text, Json::Value& root);

// The records of a list's payload (ReadRecordList over `blank`).
template <class T>
ListAnswer<T> ReadListAnswer(const std::string& payload, const T& blank = T()) {
    ListAnswer<T> answer;
    if (payload.empty()) return answer;
    Json::Value root;
    if (!ParseAnswer(payload, root)) {
        answer.state = ListAnswer<T>::State::Unreadable;
        return answer;
    }
    answer.state = ListAnswer<T>::State::Read;
    answer.records = ReadRecordList(root, blank);
    return answer;
}
// `code` as an integer; missing or not a number reads as 0. Raises
// JsonReadError when the root is not an object.
int EnvelopeCode(const Json::Value& root);
// `message` and `data` as text (missing gives ""). Raise JsonReadError when
// the root is not an object or the member is an array or object.
std::string EnvelopeMessage(const Json::Value& root);
std::string EnvelopeData(const Json::Value& root);

// Raised when an answer's payload is too short to hold its prefix.
struct PayloadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "" for an empty `data`, else DecryptResponsePayload of it.
std::string DecryptResponseData(const std::string& data);
// Deciphers `data` with the response key and drops the first 10 bytes of the
// plaintext. A plaintext shorter than 10 bytes raises PayloadError.
std::string DecryptResponsePayload(const std::string& data);
