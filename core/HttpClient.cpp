#include "core/HttpClient.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/CurlPool.h"
#include "core/FileAppender.h"
#include "core/FileHandle.h"
#include "core/Globals.h"
#include "platform/StopToken.h"
#include "platform/Text.h"

namespace {

const char kNoHandleText[] = "InitLibCurl is not invoked";
const char kUserAgent[] = "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";
// Larger reads than libcurl's 16 KB default keep a fast download from being
// bound by the number of callbacks.
const long kDownloadBufferSize = 512 * 1024;
// The size query has no overall time-out, but it must not hang forever on a
// server that accepts the connection and then says nothing.
const long kSizeConnectTimeout = 30;
const long kSizeLowSpeedTime = 60;

// ---- small helpers ------------------------------------------------------------

// Creates the folder of a file path. Only "/" separates folders here: a "\"
// is an ordinary character in a Linux file name.
void CreateFolderOf(const std::string& fileName) {
    size_t slash = fileName.rfind('/');
    if (slash == std::string::npos || slash == 0) return;
    std::error_code ec;
    std::filesystem::create_directories(fileName.substr(0, slash), ec);
}

int64_t FileSizeOf(const std::string& fileName) {
    struct stat st;
    if (stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return st.st_size;
}

std::string HostPart(const std::string& url) {
    size_t first = url.find_first_not_of(" \t");
    size_t last = url.find_last_not_of(" \t");
    std::string trimmed = first == std::string::npos ? std::string() : url.substr(first, last - first + 1);
    size_t scheme = trimmed.find("://");
    size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    size_t end = trimmed.find('/', start);
    return trimmed.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Header lines from the caller's text: pieces between runs of CR, LF and ";",
// each of two bytes or more, unchanged.
std::vector<std::string> SplitHeaderLines(const char* text) {
    std::vector<std::string> lines;
    if (!text) return lines;
    std::string piece;
    for (const char* p = text;; ++p) {
        char c = *p;
        if (c == '\r' || c == '\n' || c == ';' || c == '\0') {
            if (piece.size() >= 2) lines.push_back(piece);
            piece.clear();
            if (c == '\0') break;
        } else {
            piece += c;
        }
    }
    return lines;
}

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    bool Add(const std::string& line) {
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (!next) return false;
        list = next;
        return true;
    }
};

// ---- stalls --------------------------------------------------------------------

// Fewer than minRate bytes a second over a whole stretch of `seconds` is a
// stall. The stretch starts again whenever enough bytes have moved, so a
// transfer that is merely slow for a moment goes on.
class StallWatch {
public:
    StallWatch(long minRate, long seconds) : m_minRate(minRate), m_seconds(seconds) {}

    // Called with the bytes moved so far; true once the transfer stalled.
    bool Check(curl_off_t moved) {
        if (m_minRate <= 0 || m_seconds <= 0) return false;
        auto now = std::chrono::steady_clock::now();
        if (m_movedSince < 0 || moved - m_movedSince >= static_cast<curl_off_t>(m_minRate) * m_seconds) {
            m_since = now;
            m_movedSince = moved;
            return false;
        }
        m_stalled = now - m_since >= std::chrono::seconds(m_seconds);
        return m_stalled;
    }
    bool Stalled() const { return m_stalled; }
    std::string Text() const {
        return "Transfer stalled: fewer than " + std::to_string(m_minRate) + " bytes a second for " +
               std::to_string(m_seconds) + " seconds";
    }

private:
    long m_minRate;
    long m_seconds;
    bool m_stalled = false;
    std::chrono::steady_clock::time_point m_since{};
    curl_off_t m_movedSince = -1;
};

// A transfer the watch ended: libcurl's code for a transfer that was too slow,
// and a line in the log.
CURLcode ReportStall(const StallWatch& watch, const std::string& address) {
    QLOG(L"传输停滞，已中止：%s（%s）", address.c_str(), watch.Text().c_str());
    return CURLE_OPERATION_TIMEDOUT;
}

// Whether the answer marked its own end, so that a connection that broke off
// is told apart from a whole answer: a length, chunked coding, or HTTP/2 and
// later (whose streams end explicitly).
bool AnswerEndIsKnown(CURL* h) {
    long version = 0;
    if (curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &version) == CURLE_OK && version >= CURL_HTTP_VERSION_2_0)
        return true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) return true;
    curl_header* coding = nullptr;
    return curl_easy_header(h, "Transfer-Encoding", 0, CURLH_HEADER, -1, &coding) == CURLHE_OK && coding &&
           strcasestr(coding->value, "chunked") != nullptr;
}

// ---- download state -------------------------------------------------------------

struct DownloadBinding {
    void* context = nullptr;
    CURL* handle = nullptr;
    CHttpClient::ProgressFunc progress = nullptr;
    StallWatch* watch = nullptr;
    int fd = -1;
    CFileAppender* appender = nullptr;
    CHttpClient::DataTap* tap = nullptr;
    int64_t offset = 0;       // bytes already in the file when the transfer began
    int64_t received = 0;     // bytes of this transfer handed to the file
    bool bodyStarted = false;
    std::string contentRange; // of the response being received
};

size_t OnDownloadHeader(char* data, size_t size, size_t count, void* binding) {
    auto* b = static_cast<DownloadBinding*>(binding);
    size_t n = size * count;
    std::string line(data, n);
    if (line.compare(0, 5, "HTTP/") == 0) {
        b->contentRange.clear();  // a new response (after a redirect or a 100)
    } else if (line.size() > 14 && strncasecmp(line.c_str(), "content-range:", 14) == 0) {
        size_t first = line.find_first_not_of(" \t", 14);
        size_t last = line.find_last_not_of(" \t\r\n");
        if (first != std::string::npos && last >= first) b->contentRange = line.substr(first, last - first + 1);
    }
    return n;
}

// "bytes START-END/TOTAL" → START; -1 when it cannot be read.
int64_t RangeStart(const std::string& contentRange) {
    long long start = -1;
    if (sscanf(contentRange.c_str(), "bytes %lld-", &start) != 1) return -1;
    return start;
}

// The size a 416's "bytes */TOTAL" announces; -1 when it announces none.
int64_t UnsatisfiedTotal(const std::string& contentRange) {
    long long total = -1;
    if (sscanf(contentRange.c_str(), "bytes */%lld", &total) != 1) return -1;
    return total;
}

int StopOnlyProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return platform::StopRequestedOnThisThread() ? 1 : 0;
}

} // namespace

// ---- process-wide ---------------------------------------------------------------

bool CHttpClient::GlobalInit() {
    bool ok = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
    CurlPool::Open();
    return ok;
}

void CHttpClient::GlobalCleanup() {
    CurlPool::Close();
    curl_global_cleanup();
}

// ---- requests on the object's handle -------------------------------------------

CHttpClient::CHttpClient() = default;

CHttpClient::~CHttpClient() { Cleanup(); }

bool CHttpClient::Init(const char* cookieFile) {
    errorText.clear();
    Cleanup();
    curl = CurlPool::Take();
    if (!curl) return false;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CHttpClient::OnBodyData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_HEADER, 0L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CHttpClient::OnRequestProgress);
    if (cookieFile && *cookieFile) {
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, cookieFile);
        curl_easy_setopt(curl, CURLOPT_COOKIEJAR, cookieFile);
    }
    SetTimeouts(30, 30);
    return true;
}

bool CHttpClient::SetTimeouts(long totalSeconds, long connectSeconds) {
    if (curl) {
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, totalSeconds);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectSeconds);
    }
    return true;
}

void CHttpClient::SetLowSpeedLimit(long bytesPerSecond, long seconds) {
    lowSpeedBytes = bytesPerSecond;
    lowSpeedSeconds = seconds;
}

void CHttpClient::SetPostFields(const std::string& postBody) {
    if (postBody.empty() || !curl) return;
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // The size first, so that COPYPOSTFIELDS copies exactly these bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody.size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, postBody.data());
}

long CHttpClient::Request(const std::string& url, int method, std::string& outBody, const char* extraHeaders,
                          const std::wstring& outFileArg) {
    outFile = outFileArg;
    const std::string outName = platform::FileName(outFile);
    if (!outName.empty()) unlink(outName.c_str());
    lastResult = CURLE_URL_MALFORMAT;
    if (url.empty()) return 0;
    if (!outName.empty()) CreateFolderOf(outName);

    bool hasScheme = url.find("http://") != std::string::npos || url.find("https://") != std::string::npos;
    const std::string address = hasScheme ? url : "http://" + url;

    int code = CURLE_OK;
    bool ok = Transfer(address, method, extraHeaders, code);
    lastResult = code;
    long status = GetResponseCode();
    if (ok) {
        outBody = body;
    } else {
        outBody = curl ? errorText : kNoHandleText;
        // Whatever reached the out file is not the whole answer.
        if (!outName.empty()) unlink(outName.c_str());
    }
    return status;
}

bool CHttpClient::Transfer(const std::string& address, int method, const char* extraHeaders, int& code) {
    body.clear();
    if (!curl) {
        code = CURLE_FAILED_INIT;
        return false;
    }
    HeaderList headers;
    bool built = headers.Add("Accept: */*") && headers.Add("Accept-Language: zh-CN") && headers.Add(kUserAgent) &&
                 headers.Add("Accept-Encoding: gzip, deflate") && headers.Add("Host: " + HostPart(address)) &&
                 headers.Add("Connection: Keep-Alive");
    if (built && method == kMethodPatch) built = headers.Add("X-HTTP-Method-Override: PATCH");
    for (const std::string& line : SplitHeaderLines(extraHeaders)) {
        if (built) built = headers.Add(line);
    }
    if (!built) {
        code = CURLE_OUT_OF_MEMORY;
        errorText = curl_easy_strerror(CURLE_OUT_OF_MEMORY);
        return false;
    }

    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
    if (method == kMethodGet) {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (method == kMethodPatch) {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PATCH");
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
    }
    CurlPool::SetUrl(curl, address);
    StallWatch watch(lowSpeedBytes, lowSpeedSeconds);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);

    outStream = nullptr;
    outFailed = false;
    answerTooLarge = false;
    CURLcode result = curl_easy_perform(curl);
    if (outStream) {
        if (fclose(outStream) != 0) outFailed = true;
        outStream = nullptr;
    }
    if (result == CURLE_OK && outFailed) result = CURLE_WRITE_ERROR;
    if (result == CURLE_WRITE_ERROR && answerTooLarge) result = CURLE_FILESIZE_EXCEEDED;
    if (result == CURLE_OK && !outFile.empty() && !AnswerEndIsKnown(curl)) result = CURLE_PARTIAL_FILE;
    if (result == CURLE_ABORTED_BY_CALLBACK && watch.Stalled()) result = ReportStall(watch, address);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);

    code = result;
    if (result != CURLE_OK) errorText = watch.Stalled() ? watch.Text() : curl_easy_strerror(result);
    return result == CURLE_OK;
}

bool CHttpClient::IsNetworkFailure(int curlCode) {
    switch (curlCode) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
        return true;
    default:
        return false;
    }
}

long CHttpClient::GetResponseCode() {
    long status = 0;
    if (!curl || curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return 0;
    return status;
}

void CHttpClient::Cleanup() {
    CurlPool::Give(curl);
    curl = nullptr;
}

size_t CHttpClient::OnBodyData(char* data, size_t size, size_t count, void* selfPtr) {
    auto* self = static_cast<CHttpClient*>(selfPtr);
    size_t n = size * count;
    if (self->outFile.empty()) {
        // Every answer kept in memory is a small JSON text or picture; one that
        // grows past the cap (a compressed answer decodes to any size) is not
        // one of them.
        if (n > kMaxAnswerBytes - self->body.size()) {
            self->answerTooLarge = true;
            return 0;
        }
        self->body.append(data, n);
        return n;
    }
    if (n > 0) {
        if (!self->outStream && !self->outFailed) {
            self->outStream = fopen(platform::FileName(self->outFile).c_str(), "ab+");
            if (!self->outStream) self->outFailed = true;
        }
        if (self->outStream && fwrite(data, 1, n, self->outStream) != n) self->outFailed = true;
        // An out file that cannot take the answer fails the transfer: the
        // caller must not mistake a short file for the whole answer.
        if (self->outFailed) return 0;
    }
    return n;
}

int CHttpClient::OnRequestProgress(void* watch, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    if (platform::StopRequestedOnThisThread()) return 1;
    return watch && static_cast<StallWatch*>(watch)->Check(dlnow + ulnow) ? 1 : 0;
}

// ---- downloads --------------------------------------------------------------------

size_t CHttpClient::OnFileData(char* data, size_t size, size_t count, void* binding) {
    auto* b = static_cast<DownloadBinding*>(binding);
    if (!b->bodyStarted) {
        b->bodyStarted = true;
        long status = 0;
        curl_easy_getinfo(b->handle, CURLINFO_RESPONSE_CODE, &status);
        if (b->offset > 0 && status == 206) {
            // Appending anywhere but at our offset would corrupt the file.
            if (RangeStart(b->contentRange) != b->offset) return 0;
        } else if (b->offset > 0) {
            // The server ignored the range and sends the whole file: start the
            // file again instead of appending it to what is there (nothing of
            // this transfer was written yet).
            if (ftruncate(b->fd, 0) != 0) return 0;
            b->offset = 0;
        }
    }
    const size_t n = size * count;
    if (b->tap) b->tap->OnFileData(b->offset + b->received, data, n);
    b->received += static_cast<int64_t>(n);
    return b->appender->Append(data, n) ? n : 0;
}

int CHttpClient::OnDownloadProgress(void* binding, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
    auto* b = static_cast<DownloadBinding*>(binding);
    if (platform::StopRequestedOnThisThread()) return 1;
    if (b->watch && b->watch->Check(dlnow)) return 1;
    if (!b->progress) return 0;
    curl_off_t speed = 0;
    if (curl_easy_getinfo(b->handle, CURLINFO_SPEED_DOWNLOAD_T, &speed) != CURLE_OK) speed = 0;
    return b->progress(b->context, dltotal, dlnow, static_cast<double>(speed)) ? 0 : 1;
}

bool CHttpClient::DownloadToFile(void* context, const std::string& url, const std::wstring& path, int& outCode,
                                 ProgressFunc progress) {
    lastStatus = 0;
    if (url.empty()) return false;
    const std::string name = platform::FileName(path);
    CreateFolderOf(name);

    // A second round only when the server says the file is longer than the
    // resource: that file can never be resumed, so it starts again from 0.
    for (bool startedOver = false;; startedOver = true) {
        const int64_t offset = FileSizeOf(name);
        // A partial file that is a link is not followed: what it points at
        // is not this download's.
        const int partial = ::open(name.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        CFileHandle file(partial >= 0 ? ::fdopen(partial, "ab+") : nullptr);
        if (partial >= 0 && !file) ::close(partial);
        if (!file) {
            outCode = -1;
            return false;
        }
        CURL* h = CurlPool::Take();
        if (!h) return false;
        // Written through its descriptor only, never through the stream's
        // buffer; the appender ends before the stream is closed.
        const int fd = fileno(file.Get());
        CFileAppender appender(fd);

        StallWatch watch(lowSpeedBytes, lowSpeedSeconds);
        DownloadBinding binding;
        binding.context = context;
        binding.handle = h;
        binding.progress = progress;
        binding.watch = &watch;
        binding.fd = fd;
        binding.appender = &appender;
        binding.tap = dataTap;
        binding.offset = offset;

        CurlPool::SetUrl(h, url);
        curl_easy_setopt(h, CURLOPT_HEADER, 0L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CHttpClient::OnFileData);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &binding);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnDownloadHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &binding);
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CHttpClient::OnDownloadProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &binding);
        // An error page never lands in the file, with or without a progress function.
        curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kDownloadBufferSize);
        const std::string range = std::to_string(offset) + "-";
        if (offset > 0) curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());

        CURLcode code = curl_easy_perform(h);
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        lastStatus = status;
        // An answer without a length or chunked coding ends where the
        // connection does: cut short, it would pass for the whole file. Its
        // bytes stay for the next resume, which asks for a range.
        if (code == CURLE_OK && !AnswerEndIsKnown(h)) code = CURLE_PARTIAL_FILE;
        CurlPool::Give(h);

        bool alreadyComplete = false;
        bool tooLong = false;
        if (code == CURLE_HTTP_RETURNED_ERROR && status == 416 && offset > 0) {
            // Without a total we cannot tell; the caller's digest check decides then.
            const int64_t total = UnsatisfiedTotal(binding.contentRange);
            alreadyComplete = total < 0 || total == offset;
            tooLong = total >= 0 && total < offset;
            if (alreadyComplete) code = CURLE_OK;
        }
        if (code == CURLE_ABORTED_BY_CALLBACK && watch.Stalled()) code = ReportStall(watch, url);
        const bool written = appender.Finish();
        if ((!file.Close() || !written) && code == CURLE_OK) code = CURLE_WRITE_ERROR;
        if (tooLong && !startedOver && truncate(name.c_str(), 0) == 0) continue;

        outCode = code;
        if (code != CURLE_OK) return false;
        return alreadyComplete || (status >= 200 && status < 400);
    }
}

int64_t CHttpClient::GetRemoteFileSize(const std::string& url, int& outCode, long* outStatus) {
    outCode = CURLE_OK;
    if (outStatus) *outStatus = 0;
    CURL* h = CurlPool::Take();
    if (!h) {
        outCode = CURLE_FAILED_INIT;
        return 0;
    }
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    CurlPool::SetUrl(h, url);
    // The size of an error page is not the size of the file.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kSizeConnectTimeout);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kSizeLowSpeedTime);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &StopOnlyProgress);

    int64_t size = 0;
    CURLcode code = curl_easy_perform(h);
    if (code == CURLE_OK) {
        curl_off_t length = -1;
        code = curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (code == CURLE_OK) size = length;
    }
    if (outStatus) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, outStatus);
    outCode = code;
    CurlPool::Give(h);
    return size;
}
