#pragma once
// HTTP and HTTPS transfers on libcurl's easy interface: the signed form POSTs
// of the web service, GETs into a file, resumable downloads with a progress
// callback that can stop them, and the header-only size query.
//
// Certificates and host names are always checked (core/CurlPool.h says
// against what), and a transfer that starts on https never leaves it. The
// handles come from CurlPool, so connections, TLS sessions, resolved names
// and the parsed CA store outlive a single object. Every transfer also ends
// when the worker thread it runs on is asked to stop
// (platform::StopRequestedOnThisThread), and when it stalls (see
// SetLowSpeedLimit).
//
// One object and its handle belong to the thread that uses them.
#include <cstdint>
#include <cstdio>
#include <string>

#include <curl/curl.h>

class CHttpClient {
public:
    // Progress of a download: (context, bytes expected by this transfer, bytes
    // received by this transfer, bytes per second). Returning false stops it.
    using ProgressFunc = bool (*)(void* context, int64_t total, int64_t now, double speed);

    // Request methods.
    enum : int { kMethodPrepared = 0, kMethodGet = 1, kMethodPatch = 3 };

    static bool GlobalInit();
    static void GlobalCleanup();

    CHttpClient();
    ~CHttpClient();
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // Creates the handle: 30 s time-outs, redirects followed. cookieFile may be
    // null or empty for none.
    bool Init(const char* cookieFile = nullptr);
    bool SetTimeouts(long totalSeconds, long connectSeconds);
    // A transfer that moves fewer than bytesPerSecond for a whole stretch of
    // `seconds` fails with CURLE_OPERATION_TIMEDOUT and a log line naming the
    // address; a download keeps what arrived for the next resume. 0 for
    // either switches the check off. Applies to the object's requests and
    // downloads from the next one on.
    void SetLowSpeedLimit(long bytesPerSecond, long seconds);
    static constexpr long kLowSpeedBytes = 1024;
    static constexpr long kLowSpeedSeconds = 30;

    // Makes the next requests POST this body (copied; the caller need not keep
    // it). An empty body changes nothing.
    void SetPostFields(const std::string& body);

    // One transfer; returns the HTTP status of the last response (0 when none
    // arrived). outBody receives the answer, or the transfer's error text when
    // it failed. extraHeaders (may be null) is split into header lines at CR,
    // LF and ";".
    //
    // An answer kept in memory may grow to kMaxAnswerBytes after decoding; a
    // larger one fails the transfer (CURLE_FILESIZE_EXCEEDED). A non-empty
    // outFile receives the body instead, and outBody then stays empty on
    // success. The file is deleted first, and deleted again when the transfer
    // fails or when the answer's end cannot be told from a broken connection
    // (no length, no chunked coding, HTTP/1: CURLE_PARTIAL_FILE), so it only
    // ever holds a whole answer.
    long Request(const std::string& url, int method, std::string& outBody, const char* extraHeaders = nullptr,
                 const std::wstring& outFile = std::wstring());
    static constexpr size_t kMaxAnswerBytes = 4u << 20;

    long GetResponseCode();
    void Cleanup();
    // libcurl's result of the last Request (CURLE_OK when it went through).
    int LastResult() const { return lastResult; }
    // The HTTP status of the last DownloadToFile (0 when none came).
    long LastStatus() const { return lastStatus; }
    // Whether a libcurl result says that the network let the transfer down:
    // the name was not resolved, the connection was refused, had no route or
    // timed out. The service itself answered nothing.
    static bool IsNetworkFailure(int curlCode);

    // Downloads url into path on a handle of its own (no Init needed),
    // continuing from the file's current size. No time-out but the stall
    // limit. True when the file holds the whole resource afterwards: the
    // transfer succeeded with a status of 200 to 399 and an answer whose end
    // was marked (a length, chunked coding, HTTP/2), or the server answered
    // 416 to a resume because the file was already complete. An answer that
    // just stops with its connection fails with CURLE_PARTIAL_FILE and keeps
    // its bytes, since a broken connection looks the same. A server that
    // ignores the range, or whose 416 says the resource is shorter than the
    // file, starts the file again from 0. outCode: libcurl's result (-1 when
    // the file cannot be opened).
    //
    // The file is the caller's partial file: callers download into
    // PartialFileName(target), which is kept between attempts so that the
    // next one resumes it, and rename it to the target once it is complete
    // and its digest matched.
    bool DownloadToFile(void* context, const std::string& url, const std::wstring& path, int& outCode,
                        ProgressFunc progress);

    // Sees every piece of this client's downloads on its way into the file,
    // on the transfer's thread: where in the file it lands, and its bytes
    // (a piece whose write fails is seen all the same).
    class DataTap {
    public:
        virtual void OnFileData(int64_t fileOffset, const char* data, size_t size) = 0;

    protected:
        ~DataTap() = default;
    };
    void SetDataTap(DataTap* tap) { dataTap = tap; }

    // The size the server announces for url (HEAD, redirects followed): -1 when
    // it announces none, 0 when the request failed or the server answered with
    // an error status. outCode: libcurl's result; outStatus: the HTTP status
    // (0 when none came).
    static int64_t GetRemoteFileSize(const std::string& url, int& outCode, long* outStatus = nullptr);

    // The partial file beside a download target.
    static std::wstring PartialFileName(const std::wstring& target) { return target + L".part"; }

    // libcurl callbacks.
    static size_t OnBodyData(char* data, size_t size, size_t count, void* self);
    static size_t OnFileData(char* data, size_t size, size_t count, void* binding);
    static int OnDownloadProgress(void* binding, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                                  curl_off_t ulnow);

private:
    bool Transfer(const std::string& address, int method, const char* extraHeaders, int& code);
    static int OnRequestProgress(void* watch, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                                 curl_off_t ulnow);

    std::string body;
    CURL* curl = nullptr;
    std::string errorText;
    std::wstring outFile;

    FILE* outStream = nullptr;   // outFile while a transfer writes to it
    bool outFailed = false;      // outFile could not be written
    bool answerTooLarge = false; // the answer outgrew kMaxAnswerBytes
    DataTap* dataTap = nullptr;
    int lastResult = CURLE_OK;
    long lastStatus = 0;
    long lowSpeedBytes = kLowSpeedBytes;
    long lowSpeedSeconds = kLowSpeedSeconds;
};
