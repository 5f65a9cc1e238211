#pragma once
// The download reports of one task, sent in the order given on a thread of
// their own, so that the task's next phase never waits for the web
// service's answer (each report is a call with its fallback try). The
// destructor waits until every report went out, so a task's reports are all
// sent when its worker ends. A stop of the worker that owns the queue (its
// window going away) cuts the waits of the reports still to go short.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace platform {
class StopToken;
}

class CReportQueue {
public:
    // The item the reports are about: its id and report type ("1" game,
    // "2" plugin, "3" accelerator).
    CReportQueue(std::wstring objectId, std::wstring reportType);
    ~CReportQueue();
    CReportQueue(const CReportQueue&) = delete;
    CReportQueue& operator=(const CReportQueue&) = delete;

    // One report (ReportDownload, api/ThreadFuncReport.h); with a CDN type,
    // ReportDownloadCdn.
    void Add(std::wstring opType, std::wstring opStatus, std::wstring code, std::wstring downFlows,
             std::optional<std::wstring> cdnUrlType = std::nullopt);

    // The code of a report on a size query that gave no size, from the
    // query's libcurl result. The query treats an error status as a failure
    // (so that an error page's length is never taken for the package's), but
    // to the service such a query completed: its code is 0, as for a package
    // whose server announced no length.
    static std::wstring SizeQueryCode(int curlCode);

private:
    struct Report {
        std::wstring opType, opStatus, code, downFlows;
        std::optional<std::wstring> cdnUrlType;
    };
    void Run();

    const std::wstring m_objectId;
    const std::wstring m_reportType;
    platform::StopToken* m_stop;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Report> m_pending;
    bool m_closing = false;
    std::thread m_thread;
};
