// A window that goes away while its workers are in the middle of a transfer
// must not wait for the transfer: the manager's stop reaches libcurl.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "HttpTestHelpers.h"
#include "core/HttpClient.h"
#include "core/WindowMultiThreadManager.h"
#include "platform/Event.h"
#include "platform/Text.h"
#include "support/Standin.h"
#include "support/StandinSuite.h"
#include "support/TempDir.h"

using testsupport::Standin;

namespace {

// The test thread and one worker share this object: the worker gets its address as an intptr_t, so
// it must stay alive until the manager has joined the thread.
struct Job {
    std::string url;
    std::wstring file;
    platform::Event bytesArrived;
    platform::Event finished;
    // No libcurl result code is negative, so -2 still in place after the join shows that the
    // worker never stored a result.
    std::atomic<int> code{-2};
    std::atomic<long> status{-2};
};

// The context is the Job handed to DownloadToFile as its first argument. A call with now at 0 is
// ignored, so bytesArrived means that part of the body has come in, not just that a connection
// exists.
bool NoteBytes(void* context, int64_t, int64_t now, double) {
    if (now > 0) static_cast<Job*>(context)->bytesArrived.Set();
    return true;  // the worker itself never cancels
}

// The result is stored before finished is set, so whoever sees the event can read the code.
void DownloadWorker(intptr_t param) {
    auto* job = reinterpret_cast<Job*>(param);
    int code = 0;
    CHttpClient().DownloadToFile(job, job->url, job->file, code, &NoteBytes);
    job->code = code;
    job->finished.Set();
}

// No progress callback is passed here, so the stop has to reach the transfer without any help from
// the worker.
void SizeQueryWorker(intptr_t param) {
    auto* job = reinterpret_cast<Job*>(param);
    int code = 0;
    CHttpClient::GetRemoteFileSize(job->url, code);
    job->code = code;
    job->finished.Set();
}

// finished is set even when Init fails, so the event alone doesn't prove that a request was made;
// the test looks at the bytes sent for that.
void RequestWorker(intptr_t param) {
    auto* job = reinterpret_cast<Job*>(param);
    CHttpClient client;
    if (client.Init()) {
        client.SetTimeouts(3600, 300);
        std::string out;
        job->status = client.Request(job->url, CHttpClient::kMethodGet, out, nullptr, job->file);
    }
    job->finished.Set();
}

// A loopback port that takes connections and never says a word.
class SilentServer {
public:
    SilentServer() { m_fd = httptest::ListenOnLoopback(4, port); }
    ~SilentServer() { close(m_fd); }
    // Until a client's connection waits to be taken (at most 30 s).
    bool Connected() const {
        // A listening socket becomes readable when a connection is pending. Nothing here accepts
        // it, so the client stays connected without an answer. A timeout (0) and an error (-1)
        // both give false.
        pollfd waiting{m_fd, POLLIN, 0};
        return ::poll(&waiting, 1, 30000) == 1;
    }
    int port = 0;

private:
    int m_fd = -1;
};

enum class Transfer { Download, Request, SizeQuery };

class WorkerTransferStopTest : public testsupport::StandinSuite<::testing::TestWithParam<Transfer>> {};

TEST_P(WorkerTransferStopTest, OwnerGoingAwayAbortsTheTransfer) {
    const Transfer transfer = GetParam();
    Standin& standin = Standin::Shared();
    standin.Reset();
    SilentServer silent;
    // 20 MB at 200 KB/s: about 100 s if nothing stopped it.
    const std::string path =
        transfer == Transfer::Download ? "/gen/20000000/worker-download" : "/gen/20000000/worker-request";
    Json::Value slow;
    slow["rate"] = 200000;
    // The size query uses the silent port instead of this path, so the slow rate matters just to
    // the other two cases.
    standin.InjectFault(path, "slow", slow);

    testsupport::TempDir tmp;
    Job job;
    job.url = transfer == Transfer::SizeQuery ? "https://127.0.0.1:" + std::to_string(silent.port) + "/x"
                                              : standin.Url(path);
    job.file = platform::FromUtf8(tmp / "file.bin");

    // Declared after job and silent, so it is destroyed before them: if an ASSERT leaves the test
    // early, the worker is still joined while its Job exists.
    auto manager = std::make_unique<CWindowMultiThreadManager>();
    CWindowMultiThreadManager::ThreadFunc func = transfer == Transfer::Download  ? &DownloadWorker
                                                 : transfer == Transfer::Request ? &RequestWorker
                                                                                 : &SizeQueryWorker;
    ASSERT_NE(0u, manager->StartThread(func, reinterpret_cast<intptr_t>(&job)));

    // Wait until the transfer is really under way.
    if (transfer == Transfer::Download) {
        ASSERT_TRUE(job.bytesArrived.WaitFor(std::chrono::seconds(30)));
    } else if (transfer == Transfer::Request) {
        // The answer's bytes on their way.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        const auto sending = [&] {
            const Json::Value requests = standin.RequestsTo(path);
            return !requests.empty() && requests[0]["bytes_sent"].asInt64() > 0;
        };
        while (!sending() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(sending());
    } else {
        ASSERT_TRUE(silent.Connected()) << "connected, waiting for an answer";
    }
    // Without this check, a transfer that had already failed or ended by itself would make the
    // quick shutdown below prove nothing.
    EXPECT_FALSE(job.finished.IsSet());

    auto start = std::chrono::steady_clock::now();
    manager.reset();  // the owner's destructor
    auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_TRUE(job.finished.IsSet());
    // The bound lies far below the 100 s of the slow transfer, yet leaves room for a busy machine.
    EXPECT_LT(elapsed, std::chrono::seconds(20));
    if (transfer == Transfer::Request) {
        // The request was cut short: no out file may look like the answer.
        EXPECT_FALSE(std::filesystem::exists(tmp / "file.bin"));
    } else {
        // This code tells a stop made through libcurl's callback from a timeout or a network
        // error, which would also end the transfer.
        EXPECT_EQ(CURLE_ABORTED_BY_CALLBACK, job.code.load());
    }
}

INSTANTIATE_TEST_SUITE_P(Transfers, WorkerTransferStopTest,
                         ::testing::Values(Transfer::Download, Transfer::Request, Transfer::SizeQuery),
                         [](const auto& info) {
                             // The returned text becomes the last part of the test's name, as in
                             // "OwnerGoingAwayAbortsTheTransfer/Download", so it must be unique
                             // for each value.
                             switch (info.param) {
                             case Transfer::Download: return "Download";
                             case Transfer::Request: return "Request";
                             default: return "SizeQuery";
                             }
                         });

} // namespace
