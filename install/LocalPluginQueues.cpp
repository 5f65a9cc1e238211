/*
 * Runs two long-lived workers, one per queue, which sleep until tasks arrive and then drain their
 * queue in a pass with a fresh catalogue. The check worker posts the catalogue's entry; the update
 * worker compares versions and installs. Updates and reinstalls share one set of claimed item
 * keys, under its own lock, which keeps an add-on from being installed twice at once. Tasks queued
 * before Start wait for it, and Stop raises both stop flags before it ends the workers.
 */
#include "install/LocalPluginQueues.h"

#include <memory>

#include "core/Globals.h"
#include "core/WorkerTarget.h"
#include "install/LocalPluginList.h"
#include "install/LocalPluginScan.h"
#include "platform/StopToken.h"

namespace install {

namespace {

// The catalogues of one pass through a queue: each game version's is asked
// for once (the answer cache, else the service) and kept for the tasks of
// that version that follow.
class PassCatalogue {
public:
    // The catalogue's entry of the task's add-on, with the task's game;
    // false when the catalogue has none (or could not be had).
    bool Find(const PluginEntry& task, PluginEntry& found) {
        // Only the last catalogue is held, so tasks of versions A, A, B, A call Load three times,
        // while a run of equal versions calls it once.
        if (!m_loaded || task.plugin.category_id != m_category || task.game_version != m_version) Load(task);
        const PluginEntry* entry = FindInCatalogue(m_entries, task.plugin.name);
        if (!entry) return false;
        found = *entry;
        // The catalogue was parsed with an empty path, so the task's path goes in here: the item
        // key and the AddOns folder are both derived from it.
        found.game_path = task.game_path;
        found.local_version.clear();
        return true;
    }

private:
    void Load(const PluginEntry& task) {
        m_category = task.plugin.category_id;
        m_version = task.game_version;
        std::string text;
        // The result is not looked at, and m_loaded is set either way, so a failed request is not
        // repeated for the next task of the same version. A later pass starts anew.
        LocalCatalogueText(m_category, m_version, text);
        m_entries = g_Data.ParsePluginText(text, m_category, m_version, std::wstring());
        m_loaded = true;
    }

    bool m_loaded = false;
    std::wstring m_category;
    std::wstring m_version;
    std::map<std::wstring, PluginEntry> m_entries;
};

} // namespace

struct CLocalPluginQueues::Reinstalling {
    CLocalPluginQueues* queues;
    PluginEntry entry;
};

CLocalPluginQueues::CLocalPluginQueues(LocalPluginPosts posts) : m_posts(std::move(posts)) {}

CLocalPluginQueues::~CLocalPluginQueues() { Stop(); }

void CLocalPluginQueues::Start() {
    if (m_started) return;
    m_started = true;
    m_threads.StartThread(&CLocalPluginQueues::ThreadPluginCheckQueue, StartValueOf(this));
    m_threads.StartThread(&CLocalPluginQueues::ThreadPluginUpdateQueue, StartValueOf(this));
}

void CLocalPluginQueues::Stop() {
    // Both flags go up before the wait below, so the two workers wind down together. Setting the
    // flag under the lock keeps a worker from missing the wake-up between its test and its sleep.
    // It is never lowered again, which is why later tasks are refused.
    for (Queue* queue : {&m_checks, &m_updates}) {
        {
            std::lock_guard<std::mutex> g(queue->lock);
            queue->stopping = true;
        }
        queue->wake.notify_all();
    }
    m_threads.TerminateAll();
}

bool CLocalPluginQueues::EnqueueCheckTask(const PluginEntry& task) { return Enqueue(m_checks, {&task}) == 1; }
bool CLocalPluginQueues::EnqueueUpdateTask(const PluginEntry& task) { return Enqueue(m_updates, {&task}) == 1; }
size_t CLocalPluginQueues::EnqueueCheckTasks(const std::map<std::wstring, PluginEntry>& tasks) {
    return EnqueueAll(m_checks, tasks);
}
size_t CLocalPluginQueues::EnqueueUpdateTasks(const std::map<std::wstring, PluginEntry>& tasks) {
    return EnqueueAll(m_updates, tasks);
}

size_t CLocalPluginQueues::PendingChecks() {
    std::lock_guard<std::mutex> g(m_checks.lock);
    return m_checks.tasks.size();
}

size_t CLocalPluginQueues::PendingUpdates() {
    std::lock_guard<std::mutex> g(m_updates.lock);
    return m_updates.tasks.size();
}

size_t CLocalPluginQueues::EnqueueAll(Queue& queue, const std::map<std::wstring, PluginEntry>& tasks) {
    // Pointers are enough here, because Enqueue copies the entries before it returns.
    std::vector<const PluginEntry*> all;
    for (const auto& [key, task] : tasks) all.push_back(&task);
    return Enqueue(queue, all);
}

size_t CLocalPluginQueues::Enqueue(Queue& queue, const std::vector<const PluginEntry*>& tasks) {
    size_t queued = 0;
    {
        std::lock_guard<std::mutex> g(queue.lock);
        if (queue.stopping) return 0;
        std::set<std::wstring> waiting;
        // The set starts with the waiting keys and grows with each accepted task, so one insert
        // catches duplicates in the queue and within the batch. With a waiting and a, b, b handed
        // in, one b is queued and the result is 1.
        for (const PluginEntry& task : queue.tasks) waiting.insert(ItemKeyOf(task));
        for (const PluginEntry* task : tasks) {
            if (!waiting.insert(ItemKeyOf(*task)).second) continue;
            queue.tasks.push_back(*task);
            ++queued;
        }
    }
    // Each queue has a single worker, so one wake-up is enough for a whole batch.
    if (queued) queue.wake.notify_one();
    return queued;
}

bool CLocalPluginQueues::Pop(Queue& queue, PluginEntry& task) {
    std::lock_guard<std::mutex> g(queue.lock);
    // A stop goes before waiting tasks: they stay in the queue and are not worked off.
    if (queue.stopping || queue.tasks.empty()) return false;
    task = std::move(queue.tasks.front());
    queue.tasks.pop_front();
    return true;
}

bool CLocalPluginQueues::WaitForTasks(Queue& queue) {
    // The test and the sleep happen under the queue's lock, so a task pushed
    // after the worker found the queue empty always wakes it.
    std::unique_lock<std::mutex> g(queue.lock);
    queue.wake.wait(g, [&] { return queue.stopping || !queue.tasks.empty(); });
    return !queue.stopping;
}

void CLocalPluginQueues::ThreadPluginCheckQueue(intptr_t self) {
    auto* queues = StartValue<CLocalPluginQueues>(self);
    while (WaitForTasks(queues->m_checks)) {
        // The pass lasts until the queue is empty, including tasks added meanwhile; its catalogue
        // goes with it.
        PassCatalogue catalogue;
        PluginEntry task, latest;
        while (queues->PopCheckTask(task)) {
            // The lookup may wait for the service, so the stop is tested after it, just before the
            // post.
            if (!catalogue.Find(task, latest) || platform::StopRequestedOnThisThread()) continue;
            if (queues->m_posts.latest) queues->m_posts.latest(latest, ItemKeyOf(task));
        }
    }
}

void CLocalPluginQueues::ThreadPluginUpdateQueue(intptr_t self) {
    auto* queues = StartValue<CLocalPluginQueues>(self);
    while (WaitForTasks(queues->m_updates)) {
        PassCatalogue catalogue;
        PluginEntry task, latest;
        while (queues->PopUpdateTask(task)) {
            // The local version is the one copied when the task was queued. An equal or older
            // catalogue version drops the task without a post.
            if (!catalogue.Find(task, latest) || !IsServerVersionNewer(task.local_version, latest.plugin.version))
                continue;
            if (!queues->BeginInstall(ItemKeyOf(latest))) continue;
            queues->InstallClaimed(latest);
        }
    }
}

bool CLocalPluginQueues::Reinstall(const PluginEntry& task) {
    const std::wstring key = ItemKeyOf(task);
    if (!BeginInstall(key)) return false;
    auto job = std::make_unique<Reinstalling>(Reinstalling{this, task});
    // The version is no part of the item key, so the job still has the key claimed above, the one
    // InstallClaimed releases.
    job->entry.local_version.clear();
    if (m_threads.StartThread(&CLocalPluginQueues::ThreadInstallPlugin, std::move(job)) != 0) return true;
    // Without a worker nothing reaches InstallClaimed, so the claim is given back here; otherwise
    // the add-on would count as being installed for good.
    EndInstall(key);
    return false;
}

void CLocalPluginQueues::ThreadInstallPlugin(intptr_t param) {
    std::unique_ptr<Reinstalling> job = TakeOwned<Reinstalling>(param);
    job->queues->InstallClaimed(job->entry);
}

bool CLocalPluginQueues::BeginInstall(const std::wstring& key) {
    std::lock_guard<std::mutex> g(m_installingLock);
    return m_installing.insert(key).second;
}

void CLocalPluginQueues::EndInstall(const std::wstring& key) {
    std::lock_guard<std::mutex> g(m_installingLock);
    m_installing.erase(key);
}

void CLocalPluginQueues::InstallClaimed(const PluginEntry& entry) {
    // The caller must hold the claim already. The destructor gives it back however InstallPlugin
    // is left, by return or by exception.
    struct Release {
        CLocalPluginQueues* queues;
        std::wstring key;
        ~Release() { queues->EndInstall(key); }
    } release{this, ItemKeyOf(entry)};
    InstallPlugin(entry, m_posts);
}

} // namespace install
