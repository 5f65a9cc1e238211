#pragma once
// The package file of one download task and the two steps every download
// worker takes with it: the transfer with resume and the digest check.
//
// The package is downloaded into "<name>.part" beside the package file (the
// download folder followed by the last part of the catalogue's address),
// which a later attempt resumes; only a part whose digest matched becomes
// the package file, so a file under the package's name is always a whole,
// verified package. A digest that does not match deletes the file it was
// taken of, so the next attempt downloads anew instead of checking the same
// bytes again.
#include <cstdint>
#include <string>

#include "core/HttpClient.h"
#include "core/Md5.h"
#include "core/Records.h"

class CPackageDownload {
public:
    enum class Transfer {
        Complete,  // the file on disk already had the whole size: nothing sent
        Done,      // the transfer succeeded
        Failed,    // the transfer failed (or was stopped)
    };
    enum class Check { Match, Mismatch, NotMoved };

    // folder: the download folder (absolute); name: the last part of the
    // catalogue's address, which must name a file right inside it. False,
    // and no package, otherwise.
    bool SetTarget(const std::wstring& folder, const std::wstring& name);
    const std::wstring& Package() const { return m_package; }

    // The bytes already on disk for the package (the verified file, or the
    // part a transfer left); 0 when there are none.
    int64_t ExistingSize() const;

    // Brings the file on disk to record.total bytes: a verified package of
    // that size counts as it is, a part is resumed (from 0 when it is larger
    // than the total), on a CHttpClient of its own under the product's stall
    // limit. Sets record.start to the resume offset and record.now to the
    // bytes on disk afterwards; code is libcurl's result (-1: the part could
    // not be opened). LastStatus() then holds the server's HTTP status.
    Transfer Download(const std::string& link, DownloadProgress& record, CHttpClient::ProgressFunc progress,
                      int& code);

    // The digest of what Download left against md5 (exact, lower-case). A
    // match moves a downloaded part to the package's name; a mismatch that
    // was not stopped deletes the file. digest receives what was computed.
    Check Verify(const std::string& md5, DownloadProgress& record, CMd5A::ProgressFunc progress,
                 std::string& digest);
    long LastStatus() const { return m_status; }

    static int64_t FileSize(const std::wstring& path);
    // The client's own downloads (packages, their parts, installers, the
    // game tool): removed outright, or given the package's name once whole.
    static void RemoveFile(const std::wstring& path);
    static bool TakeName(const std::wstring& partial, const std::wstring& package);
    // The catalogue's size text as a byte count (0 when it is none).
    static uint64_t SizeFromText(const std::wstring& size);
    // A format with one "%x" or "%d" for a result code.
    static std::wstring FormatCode(const wchar_t* format, int code);

private:
    std::wstring m_package;
    std::wstring m_partial;
    std::wstring m_hashed;  // the file Verify takes the digest of
    long m_status = 0;
};
