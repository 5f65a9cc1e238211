// The progress callbacks of a task: what a report stores, what it posts (a
// copy that carries the row's key), the one-second throttle per phase, and
// the stop of a digest check or an unpacking once the task was cancelled.
#include <gtest/gtest.h>

#include <glib.h>

#include <thread>

#include "PipelineTestSupport.h"

namespace installtest {
namespace {

using install::Phase;

class TaskProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = g_main_context_new();
        g_main_context_push_thread_default(context);
        wnd = std::make_unique<PluginWnd>();
        record.kind = install::kKindPlugin;
        record.key = L"501";
        record.thread_id = 77;
        record.total = 1000;
        record.keep_going = true;
        // Every phase may post at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    void TearDown() override {
        wnd.reset();
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }
    std::vector<Posted> Drain() {
        while (g_main_context_iteration(context, FALSE)) {
        }
        return std::exchange(wnd->posts, {});
    }

    GMainContext* context = nullptr;
    std::unique_ptr<PluginWnd> wnd;
    DownloadProgress record;
};

TEST_F(TaskProgressTest, TransferReportsStoreEveryCallAndPostOnceASecond) {
    record.start = 400;
    record.retries = 1;
    EXPECT_TRUE(install::DownloadProgressCallback<PluginWnd>(&record, 600, 100, 3 * 1024 * 1024));
    EXPECT_EQ(record.now, 500);
    EXPECT_EQ(record.retries, 0);  // bytes arrived
    EXPECT_TRUE(install::DownloadProgressCallback<PluginWnd>(&record, 600, 300, 1024));
    EXPECT_EQ(record.now, 700);
    std::vector<Posted> posts = Drain();
    ASSERT_EQ(posts.size(), 1u) << "the second report came within the second";
    EXPECT_EQ(posts[0].handler, "DownloadProgress");
    EXPECT_EQ(posts[0].id, L"501");
    EXPECT_EQ(posts[0].progress.now, 500);
    EXPECT_EQ(posts[0].progress.thread_id, 77u);
    EXPECT_EQ(posts[0].speed, 3072u);

    // A server that ignores the resume announces the whole file: the
    // transfer counts from 0.
    record.start = 400;
    install::DownloadProgressCallback<PluginWnd>(&record, 1000, 50, 0);
    EXPECT_EQ(record.start, 0);
    EXPECT_EQ(record.now, 50);

    record.keep_going = false;
    EXPECT_FALSE(install::DownloadProgressCallback<PluginWnd>(&record, 1000, 60, 0));
}

TEST_F(TaskProgressTest, CheckAndUnpackStopOnceCancelled) {
    record.start = install::PhaseStartTick();
    const uint64_t done = 2 * 1024 * 1024;
    EXPECT_TRUE(install::VerifyProgressCallback<PluginWnd>(&record, &done, 5, 1));
    EXPECT_TRUE(install::UnzipProgressCallback<PluginWnd>(&record, &done, 5, 1));  // its own stamp
    std::vector<Posted> posts = Drain();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].handler, "VerifyProgress");
    EXPECT_EQ(posts[1].handler, "UnzipProgress");
    EXPECT_EQ(posts[0].progress.total, (int64_t(1) << 32) + 5);
    EXPECT_EQ(posts[0].progress.now, int64_t(done));
    // Two megabytes in about 1.1 s of the head start.
    EXPECT_GT(posts[0].speed, 1000u);
    EXPECT_LT(posts[0].speed, 2048u);

    record.keep_going = false;
    const uint64_t later = done + 512;
    EXPECT_FALSE(install::VerifyProgressCallback<PluginWnd>(&record, &later, 5, 1));
    EXPECT_FALSE(install::UnzipProgressCallback<PluginWnd>(&record, &later, 5, 1));
    EXPECT_EQ(record.now, int64_t(done)) << "nothing stored once cancelled";
    EXPECT_TRUE(Drain().empty());
}

TEST_F(TaskProgressTest, KindsWithoutAHandlerPostNothing) {
    record.kind = install::kKindGame;  // the test window has no game rows
    EXPECT_TRUE(install::DownloadProgressCallback<PluginWnd>(&record, 10, 5, 0));
    record.kind = 9;
    const uint64_t done = 1;
    EXPECT_TRUE(install::VerifyProgressCallback<PluginWnd>(&record, &done, 1, 0));
    EXPECT_TRUE(Drain().empty());
}

} // namespace
} // namespace installtest
