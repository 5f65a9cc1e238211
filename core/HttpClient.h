#pragma once
// HTTP and HTTPS transfers on libcurl's easy interface: the signed form POSTs
// of the web service, GETs into a file, resumable downloads with a progress
// callback that can stop them, and the header-only size query.
//
// Certificates and host names are always checked, against the system's CA
// store plus the certificate file named by QUELORA_CA_FILE (read by
// GlobalInit, or on the first transfer when GlobalInit was never called).
// Every transfer also ends when the worker thread it runs on is asked to stop
// (platform::StopRequestedOnThisThread).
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
    // Makes the next requests POST this body (copied; the caller need not keep
    // it). An empty body changes nothing.
    void SetPostFields(const std::string& body);

    // One transfer; returns the HTTP status of the last response (0 when none
    // arrived). outBody receives the answer, or the transfer's error text when
    // it failed. extraHeaders (may be null) is split into header lines at CR,
    // LF and ";". A non-empty outFile receives the body as well; it is deleted
    // first, and deleted again when the transfer fails, so it only ever holds
    // a whole answer.
    long Request(const std::string& url, int method, std::string& outBody, const char* extraHeaders = nullptr,
                 const std::wstring& outFile = std::wstring());

    long GetResponseCode();
    void Cleanup();

    // Downloads url into path on a handle of its own, continuing from the
    // file's current size. No time-out. True when the file holds the whole
    // resource afterwards: the transfer succeeded with a status of 200 to 399,
    // or the server answered 416 to a resume because the file was already
    // complete. A server that ignores the range starts the file again from 0.
    // outCode: libcurl's result (-1 when the file cannot be opened).
    //
    // The file is the caller's partial file: callers download into
    // PartialFileName(target), which is kept between attempts so that the
    // next one resumes it, and rename it to the target once it is complete
    // and its digest matched.
    static bool DownloadToFile(void* context, const std::string& url, const std::wstring& path, int& outCode,
                               ProgressFunc progress);

    // The size the server announces for url (HEAD, redirects followed): -1 when
    // it announces none, 0 when the request failed or the server answered with
    // an error status. outCode: libcurl's result.
    static int64_t GetRemoteFileSize(const std::string& url, int& outCode);

    // The partial file beside a download target.
    static std::wstring PartialFileName(const std::wstring& target) { return target + L".part"; }

    // libcurl callbacks.
    static size_t OnBodyData(char* data, size_t size, size_t count, void* self);
    static size_t OnFileData(char* data, size_t size, size_t count, void* binding);
    static int OnDownloadProgress(void* binding, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                                  curl_off_t ulnow);

private:
    bool Transfer(const std::string& address, int method, const char* extraHeaders, int& code);
    static int OnRequestProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    std::string body;
    CURL* curl = nullptr;
    std::string errorText;
    std::wstring outFile;

    FILE* outStream = nullptr;   // outFile while a transfer writes to it
    bool outFailed = false;      // outFile could not be written
};
