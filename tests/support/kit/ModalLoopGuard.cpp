// Linked into every test program that runs the kit's windows. A modal loop
// ends only when its window closes; when a test's callback fails a fatal
// assertion it returns early and nobody closes the window, and a step that
// never comes leaves the window open too. The guard ends every modal loop
// at once on a fatal failure, and after a generous deadline with a failure
// of its own, so that the test fails instead of waiting for ever.
#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <thread>

#include "uikit/Window.h"

namespace {

// Far above the slowest window test under the sanitizers on two cores.
constexpr unsigned kDeadlineSeconds = 120;

class ModalLoopGuard : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        ++s_test;
        uikit::ResetQuit();
        m_deadline = g_timeout_add_seconds(kDeadlineSeconds, &ModalLoopGuard::Expired, this);
    }

    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.fatally_failed()) return;
        if (std::this_thread::get_id() == s_mainThread) {
            uikit::QuitAllLoops();
            return;
        }
        // The loops belong to the main thread: end them there, and only if
        // the test that failed is still the one running.
        g_idle_add(
            [](gpointer test) {
                if (GPOINTER_TO_UINT(test) == s_test) uikit::QuitAllLoops();
                return G_SOURCE_REMOVE;
            },
            GUINT_TO_POINTER(s_test.load()));
    }

    void OnTestEnd(const ::testing::TestInfo&) override {
        if (m_deadline) g_source_remove(m_deadline);
        m_deadline = 0;
        uikit::ResetQuit();
    }

private:
    static gboolean Expired(gpointer self) {
        static_cast<ModalLoopGuard*>(self)->m_deadline = 0;
        ADD_FAILURE() << "the test still ran its windows after " << kDeadlineSeconds
                      << " s; their loops are ended here";
        uikit::QuitAllLoops();
        return G_SOURCE_REMOVE;
    }

    guint m_deadline = 0;
    static inline std::atomic<unsigned> s_test{0};
    static inline const std::thread::id s_mainThread = std::this_thread::get_id();
};

// Before main: GoogleTest keeps listeners appended before it starts.
[[maybe_unused]] const bool g_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ModalLoopGuard);
    return true;
}();

} // namespace
