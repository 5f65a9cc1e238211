/*
 * Passes reports from the worker that calls Add to one sender thread, through a deque that m_lock
 * guards and m_wake signals. The sender takes them from the front one at a time, and ends only
 * when closing is set and the deque is empty.
 */
#include "install/ReportQueue.h"

#include <curl/curl.h>

#include "api/ThreadFuncReport.h"
#include "platform/StopToken.h"

// Runs on the owning worker, whose stop token is read here because the new thread has to be given
// it. m_thread is declared last, so Run starts after the lock, deque and flag exist.
CReportQueue::CReportQueue(std::wstring objectId, std::wstring reportType)
    : m_objectId(std::move(objectId)),
      m_reportType(std::move(reportType)),
      m_stop(platform::CurrentStopToken()),
      m_thread(&CReportQueue::Run, this) {}

CReportQueue::~CReportQueue() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_closing = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void CReportQueue::Add(std::wstring opType, std::wstring opStatus, std::wstring code, std::wstring downFlows,
                       std::optional<std::wstring> cdnUrlType) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_pending.push_back({std::move(opType), std::move(opStatus), std::move(code), std::move(downFlows),
                             std::move(cdnUrlType)});
    }
    m_wake.notify_one();
}

void CReportQueue::Run() {
    platform::SetCurrentStopToken(m_stop);
    for (;;) {
        Report r;
        {
            std::unique_lock<std::mutex> g(m_lock);
            m_wake.wait(g, [this] { return m_closing || !m_pending.empty(); });
            // Empty here means closing, so reports still pending at destruction go out first.
            if (m_pending.empty()) return;
            r = std::move(m_pending.front());
            m_pending.pop_front();
        }
        // The lock is already released, so Add never waits for a web call.
        if (r.cdnUrlType)
            ReportDownloadCdn(m_objectId, m_reportType, r.opType, r.opStatus, r.code, r.downFlows, *r.cdnUrlType);
        else
            ReportDownload(m_objectId, m_reportType, r.opType, r.opStatus, r.code, r.downFlows);
    }
}

// For example, CURLE_HTTP_RETURNED_ERROR (22) gives "0", while a timeout (28) stays "28".
std::wstring CReportQueue::SizeQueryCode(int curlCode) {
    return std::to_wstring(curlCode == CURLE_HTTP_RETURNED_ERROR ? CURLE_OK : curlCode);
}
