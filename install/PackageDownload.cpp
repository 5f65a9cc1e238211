/*
 * Fetches one package into a partial file and gives it the package's name only after its digest
 * matched. SetTarget fixes both paths and must succeed first; Download then brings the file to the
 * expected size and notes in m_hashed which of the two files Verify has to read. Sizes on disk
 * decide between reuse, resume and a fresh start.
 */
#include "install/PackageDownload.h"

#include <sys/stat.h>

#include <cstdio>
#include <cwchar>

#include "install/InstallRecords.h"
#include "platform/SafePaths.h"
#include "platform/StopToken.h"
#include "platform/Text.h"

bool CPackageDownload::SetTarget(const std::wstring& folder, const std::wstring& name) {
    // Cleared first, so a refused target leaves no package path from an earlier call.
    m_package.clear();
    if (folder.empty() || folder[0] != L'/' || !platform::IsSafeRelativeName(platform::ToUtf8(name)) ||
        name.find(L'/') != std::wstring::npos || name.find(L'\\') != std::wstring::npos)
        return false;
    m_package = install::WithTrailingSlash(folder) + name;
    m_partial = CHttpClient::PartialFileName(m_package);
    m_hashed = m_partial;
    return true;
}

int64_t CPackageDownload::ExistingSize() const {
    int64_t size = FileSize(m_package);
    if (size < 0) size = FileSize(m_partial);
    return size > 0 ? size : 0;
}

CPackageDownload::Transfer CPackageDownload::Download(const std::string& link, DownloadProgress& record,
                                                      CHttpClient::ProgressFunc progress, int& code) {
    m_status = 0;
    // A package verified by an earlier run still counts while its size fits;
    // otherwise the catalogue changed it and it is fetched anew.
    const int64_t packageSize = FileSize(m_package);
    if (packageSize == record.total) {
        m_hashed = m_package;
        record.start = record.now = packageSize;
        return Transfer::Complete;
    }
    if (packageSize >= 0) RemoveFile(m_package);

    m_hashed = m_partial;
    const int64_t existing = FileSize(m_partial);
    record.start = existing > 0 ? existing : 0;
    // The part is already whole but not yet verified: m_hashed still names it, so Verify checks
    // and renames it.
    if (record.start == record.total) {
        record.now = record.start;
        return Transfer::Complete;
    }
    // With a total of 1000, a part of 400 resumes at 400, while one of 1200 is removed and starts
    // at 0.
    if (record.start > record.total) {
        RemoveFile(m_partial);
        record.start = 0;
    }
    record.now = record.start;
    CHttpClient http;  // the product's stall limit holds
    const bool ok = http.DownloadToFile(&record, link, m_partial, code, progress);
    m_status = http.LastStatus();
    // Measured after a failure as well, so the record shows what a later attempt can resume from.
    const int64_t now = FileSize(m_partial);
    if (now >= 0) record.now = now;
    return ok ? Transfer::Done : Transfer::Failed;
}

CPackageDownload::Check CPackageDownload::Verify(const std::string& md5, DownloadProgress& record,
                                                 CMd5A::ProgressFunc progress, std::string& digest) {
    digest = CMd5A().HashFile(m_hashed, progress, &record);
    if (!digest.empty() && digest == md5) {
        // When the rename fails, the whole part stays on disk for another attempt.
        if (m_hashed == m_partial && !TakeName(m_partial, m_package)) return Check::NotMoved;
        m_hashed = m_package;
        return Check::Match;
    }
    // A stopped digest run says nothing about the bytes, so the file is kept then.
    if (record.keep_going && !platform::StopRequestedOnThisThread()) RemoveFile(m_hashed);
    return Check::Mismatch;
}

int64_t CPackageDownload::FileSize(const std::wstring& path) {
    struct stat st;
    // Gives -1 for a missing path and for anything but a regular file, which keeps an empty file
    // (0) distinct.
    return stat(platform::FileName(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
}

void CPackageDownload::RemoveFile(const std::wstring& path) { std::remove(platform::FileName(path).c_str()); }

bool CPackageDownload::TakeName(const std::wstring& partial, const std::wstring& package) {
    return std::rename(platform::FileName(partial).c_str(), platform::FileName(package).c_str()) == 0;
}

uint64_t CPackageDownload::SizeFromText(const std::wstring& size) {
    // Reads leading digits only: "12abc" gives 12, "abc" and "-5" give 0.
    const long long n = std::wcstoll(size.c_str(), nullptr, 10);
    return n > 0 ? static_cast<uint64_t>(n) : 0;
}

std::wstring CPackageDownload::FormatCode(const wchar_t* format, int code) {
    wchar_t text[128];
    std::swprintf(text, 128, format, static_cast<unsigned>(code));
    return text;
}
