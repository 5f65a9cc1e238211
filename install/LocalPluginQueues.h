#pragma once
// The two task queues of the local add-on page, each drained by one
// long-lived worker: the check queue tells the page the catalogue's version
// of each add-on, the update queue installs the add-ons whose catalogue
// version is newer, one after the other. A reinstall runs at once on a
// worker of its own, whatever the versions.
//
// The main window owns one object and hands it what its workers post
// (install/LocalPluginPosts.h):
//
//     install::CLocalPluginQueues m_queues{install::LocalPluginPostsTo<CMainWnd>()};
//     m_queues.Start();                      // when the window starts
//     m_queues.EnqueueUpdateTask(localPlugins[key]); // "更新插件"
//     m_queues.EnqueueUpdateTasks(localPlugins);     // "全部更新"
//     m_queues.EnqueueCheckTask(localPlugins[key]);  // "检查更新"
//     m_queues.EnqueueCheckTasks(localPlugins);      // "检查全部"
//     m_queues.Reinstall(localPlugins[key]);         // "重装插件"
//     m_queues.Stop();                              // when it goes (the destructor does too)
//
// Tasks are copies of the page's entries. A task that waits in a queue is
// not queued a second time (the item key decides); one that a worker already
// took may be queued again. Every task is looked up in the catalogue of its
// own game (category and game version) and installs into its own game's
// AddOns folder. One add-on is never installed twice at the same time: a
// reinstall or update of an add-on whose install runs is dropped.
//
// Stop asks the workers to end and joins them; a running install ends at
// its next step (its transfer, digest check and unpacking all look at the
// stop), so Stop returns within a second. No post reaches the page after it.
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/Records.h"
#include "core/WindowMultiThreadManager.h"
#include "install/LocalPluginInstall.h"

namespace install {

class CLocalPluginQueues {
public:
    explicit CLocalPluginQueues(LocalPluginPosts posts);
    ~CLocalPluginQueues();
    CLocalPluginQueues(const CLocalPluginQueues&) = delete;
    CLocalPluginQueues& operator=(const CLocalPluginQueues&) = delete;

    // Starts the check worker (ThreadPluginCheckQueue) and then the update
    // worker (ThreadPluginUpdateQueue), once.
    void Start();
    // Ends every worker, the reinstalls too, and waits for them. Nothing can
    // be started afterwards.
    void Stop();

    // Queues a task unless one with its item key waits in that queue; false
    // when it was not queued.
    bool EnqueueCheckTask(const PluginEntry& task);
    bool EnqueueUpdateTask(const PluginEntry& task);
    // Every entry (in key order) at once, so that the worker takes them in
    // one pass; the number queued.
    size_t EnqueueCheckTasks(const std::map<std::wstring, PluginEntry>& tasks);
    size_t EnqueueUpdateTasks(const std::map<std::wstring, PluginEntry>& tasks);
    // Installs the task's catalogue entry on a worker of its own
    // (ThreadInstallPlugin); false when that add-on is being installed
    // already or the queues were stopped.
    bool Reinstall(const PluginEntry& task);

    // Tasks still waiting (not yet taken by their worker).
    size_t PendingChecks();
    size_t PendingUpdates();

private:
    struct Queue {
        std::mutex lock;
        std::condition_variable wake;
        std::deque<PluginEntry> tasks;
        bool stopping = false;
    };
    struct Reinstalling;

    static size_t Enqueue(Queue& queue, const std::vector<const PluginEntry*>& tasks);
    static size_t EnqueueAll(Queue& queue, const std::map<std::wstring, PluginEntry>& tasks);
    // The next task of a queue, taken off it; false when the queue is empty
    // (or stopping).
    static bool Pop(Queue& queue, PluginEntry& task);
    bool PopCheckTask(PluginEntry& task) { return Pop(m_checks, task); }
    bool PopUpdateTask(PluginEntry& task) { return Pop(m_updates, task); }
    // Sleeps until the queue holds a task; false when the queues stop.
    static bool WaitForTasks(Queue& queue);

    // The two queue workers, for the life of the queues, and the worker of
    // one reinstall.
    static void ThreadPluginCheckQueue(intptr_t self);
    static void ThreadPluginUpdateQueue(intptr_t self);
    static void ThreadInstallPlugin(intptr_t job);

    // Claims the add-on's install; false when one runs.
    bool BeginInstall(const std::wstring& key);
    void EndInstall(const std::wstring& key);
    void InstallClaimed(const PluginEntry& entry);

    LocalPluginPosts m_posts;
    Queue m_checks;
    Queue m_updates;
    std::mutex m_installingLock;
    std::set<std::wstring> m_installing;
    bool m_started = false;
    CWindowMultiThreadManager m_threads;
};

} // namespace install
