#pragma once
// A window that records what the workers post to it, and a fixture that runs
// workers against the stand-in service with a private registry and log.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include <glib.h>
#include <json/value.h>

#include "api/ThreadFunc.h"
#include "core/WindowMultiThreadManager.h"
#include "support/ScopedEnv.h"
#include "support/Standin.h"
#include "support/StandinSuite.h"
#include "support/TempDir.h"

namespace apitest {

// One call a worker posted, with its heap arguments taken back.
struct PostedCall {
    std::string handler;
    intptr_t first = 0;
    intptr_t second = 0;
    std::optional<std::wstring> text;    // a std::wstring argument
    std::optional<std::string> narrow;   // a std::string or Utf8Text argument
    // Any other heap argument, as the handler took it over.
    std::shared_ptr<void> firstObject;
    std::shared_ptr<void> secondObject;

    template <class T>
    T* First() const {
        return static_cast<T*>(firstObject.get());
    }
    template <class T>
    T* Second() const {
        return static_cast<T*>(secondObject.get());
    }
};

// A handler's parameter: a plain integer for void, else the heap type it owns.
template <class T>
struct ArgOf {
    using type = std::unique_ptr<T>;
};
template <>
struct ArgOf<void> {
    using type = intptr_t;
};
template <class T>
using Arg = typename ArgOf<T>::type;

// Records one argument: its value (the object's address for an owned one)
// and the object.
template <class T>
void TakeArg(Arg<T> value, intptr_t& plain, PostedCall& call, std::shared_ptr<void>& object) {
    if constexpr (std::is_void_v<T>) {
        plain = value;
    } else {
        std::shared_ptr<T> owned(std::move(value));
        plain = reinterpret_cast<intptr_t>(owned.get());
        if constexpr (std::is_same_v<T, std::wstring>) {
            if (owned) call.text = *owned;
        } else if constexpr (std::is_same_v<T, std::string>) {
            if (owned) call.narrow = *owned;
        }
        object = owned;
    }
}

// Records a call whose arguments are of types A and B (void: plain).
template <class A, class B>
PostedCall TakeCall(const char* name, Arg<A> first, Arg<B> second) {
    PostedCall call{name, 0, 0, std::nullopt, std::nullopt, nullptr, nullptr};
    TakeArg<A>(std::move(first), call.first, call, call.firstObject);
    TakeArg<B>(std::move(second), call.second, call, call.secondObject);
    return call;
}

#define APITEST_HANDLER(name, A, B) \
    void name(Arg<A> first, Arg<B> second) { calls.push_back(TakeCall<A, B>(#name, std::move(first), std::move(second))); }

class TestWnd : public CMsgDispatch<TestWnd> {
public:
    TestWnd() { WorkerTarget<TestWnd>::Set(this); }
    ~TestWnd() override {
        RevokePosts();
        threads.TerminateAll();
        WorkerTarget<TestWnd>::Clear(this);
    }

    // Start-up.
    void OnInstallReported(Arg<Utf8Text> first, intptr_t second);
    APITEST_HANDLER(OnInstallReportFailed, void, std::wstring)
    APITEST_HANDLER(OnVersionChecked, void, std::string)
    APITEST_HANDLER(OnCheckVersionFailed, void, std::wstring)
    APITEST_HANDLER(OnConfigLoaded, void, void)
    APITEST_HANDLER(OnConfigFailed, void, std::wstring)
    // Account.
    APITEST_HANDLER(OnCodeLoginDone, void, void)
    APITEST_HANDLER(OnCodeLoginFailed, void, std::wstring)
    APITEST_HANDLER(OnPasswordLoginDone, void, void)
    APITEST_HANDLER(OnPasswordLoginFailed, void, std::wstring)
    APITEST_HANDLER(OnTokenLoginDone, void, void)
    APITEST_HANDLER(OnTokenLoginFailed, void, std::wstring)
    APITEST_HANDLER(OnCodeSent, void, void)
    APITEST_HANDLER(OnSendCodeFailed, void, std::wstring)
    APITEST_HANDLER(OnPasswordSet, void, void)
    APITEST_HANDLER(OnSetPasswordFailed, void, std::wstring)
    // Home.
    // (text, value), or (no text, message) for a refusal.
    void OnAcceleratorListLoaded(Arg<std::string> first, threadfunc::AcceleratorListSecond second) {
        if (auto* message = std::get_if<std::unique_ptr<std::wstring>>(&second))
            calls.push_back(TakeCall<void, std::wstring>("OnAcceleratorListLoaded", 0, std::move(*message)));
        else
            calls.push_back(TakeCall<std::string, void>("OnAcceleratorListLoaded", std::move(first),
                                                        std::get<intptr_t>(second)));
    }
    APITEST_HANDLER(OnAcceleratorListFailed, void, std::wstring)
    APITEST_HANDLER(OnSlidesLoaded, SlideList, void)
    APITEST_HANDLER(OnSlidesFailed, void, std::wstring)
    // Lists.
    APITEST_HANDLER(OnPluginListLoaded, PluginListQuery, ListAnswer<PluginInfo>)
    APITEST_HANDLER(OnPluginListFailed, void, std::wstring)
    APITEST_HANDLER(OnGameListLoaded, GameListQuery, ListAnswer<GameInfo>)
    APITEST_HANDLER(OnGameListFailed, void, std::wstring)
    // Categories.
    APITEST_HANDLER(OnGameCategoriesLoaded, CategoryList, CategoryLabels)
    APITEST_HANDLER(OnGameCategoriesFailed, void, std::wstring)
    APITEST_HANDLER(OnCategoryLabelsFailed, void, std::wstring)
    // Labels and links.
    APITEST_HANDLER(OnGamesLinkLoaded, WideText, std::string)
    APITEST_HANDLER(OnGamesLinkFailed, void, std::wstring)
    APITEST_HANDLER(OnPluginLabelsLoaded, WideText, std::string)
    APITEST_HANDLER(OnPluginLabelsFailed, void, std::wstring)
    APITEST_HANDLER(OnGameLabelsLoaded, CategoryLabelEntry, std::string)
    APITEST_HANDLER(OnGameLabelsFailed, void, std::wstring)
    // Details.
    APITEST_HANDLER(OnCategoryDetailsLoaded, CategoryDetails, void)
    APITEST_HANDLER(OnCategoryDetailsFailed, void, std::wstring)
    APITEST_HANDLER(OnGameDetailsLoaded, NameId, std::string)
    APITEST_HANDLER(OnGameDetailsFailed, void, std::wstring)
    APITEST_HANDLER(OnPluginDetailsLoaded, PluginDetailsQuery, std::string)
    APITEST_HANDLER(OnPluginDetailsFailed, void, std::wstring)
    // My games.
    APITEST_HANDLER(OnOwnerGamesLoaded, std::string, void)
    APITEST_HANDLER(OnOwnerGamesFailed, void, std::wstring)
    APITEST_HANDLER(OnOwnerGameAdded, CategoryInfo, void)
    APITEST_HANDLER(OnAddOwnerGameFailed, void, std::wstring)
    APITEST_HANDLER(OnSessionExpired, void, void)
    // Pictures.
    APITEST_HANDLER(OnPluginIconsCached, ItemPictures<PluginInfo>, void)
    APITEST_HANDLER(OnGameIconsCached, ItemPictures<GameInfo>, void)
    APITEST_HANDLER(OnAcceleratorIconsCached, ItemPictures<AcceleratorInfo>, void)
    APITEST_HANDLER(OnOwnerGameImagesCached, ItemPictures<CategoryInfo>, void)
    APITEST_HANDLER(OnCategoryImagesChecked, ItemPictures<CategoryInfo>, void)
    APITEST_HANDLER(OnCategoryImagesCached, ItemPictures<CategoryInfo>, void)
    APITEST_HANDLER(OnSlideImagesCached, SlidePair, void)
    APITEST_HANDLER(OnGameDetailsImagesCached, GameDetailsEx, void)
    APITEST_HANDLER(OnCategoryDetailsImagesCached, CategoryDetails, void)
    APITEST_HANDLER(OnPluginDetailsImagesCached, PluginDetailsEx, void)
    APITEST_HANDLER(OnLocalPluginIconsCached, PluginEntry, std::wstring)

    // What the picture workers had the kit decode ahead, in order.
    static void DecodeAhead(const std::wstring& path) {
        std::lock_guard<std::mutex> lock(decodedMutex);
        decodedAhead.push_back(path);
    }
    static std::vector<std::wstring> TakeDecodedAhead() {
        std::lock_guard<std::mutex> lock(decodedMutex);
        return std::exchange(decodedAhead, {});
    }

    CWindowMultiThreadManager threads;
    std::vector<PostedCall> calls;

private:
    static inline std::mutex decodedMutex;
    static inline std::vector<std::wstring> decodedAhead;
};

// Envelopes for AnswerWith: accepted with a payload (a JSON value, or a text
// sent as the payload itself), accepted with `data` as given (not
// enciphered), and refused.
Json::Value Accepted(const Json::Value& data);
Json::Value RawData(const char* raw);
Json::Value Refused(int code, const char* message);

// The one-click pack window's side of the plugin details.
class TestPackWnd : public CMsgDispatch<TestPackWnd> {
public:
    TestPackWnd() { WorkerTarget<TestPackWnd>::Set(this); }
    ~TestPackWnd() override {
        RevokePosts();
        WorkerTarget<TestPackWnd>::Clear(this);
    }
    APITEST_HANDLER(OnPluginDetailsLoaded, PluginDetailsQuery, std::string)
    APITEST_HANDLER(OnDetailImagesReady, PluginDetailsEx, void)

    std::vector<PostedCall> calls;
};

class WorkerTest : public testsupport::StandinSuite<> {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the worker on the window's thread manager and returns once every
    // worker has ended and its posts have run.
    void Run(CWindowMultiThreadManager::ThreadFunc worker, intptr_t param = 0);
    template <class Record>
    void Run(CWindowMultiThreadManager::ThreadFunc worker, Record record) {
        wnd->threads.StartThread(worker, std::make_unique<Record>(std::move(record)));
        WaitIdle();
    }
    void WaitIdle();

    // The one call posted (fails the test unless there was exactly one).
    PostedCall Only();

    // The /Box/ requests of a path, and the fields of one as (name, value).
    static Json::Value Requests(const std::string& path) { return standin().RequestsTo(path); }
    static std::vector<std::pair<std::string, std::string>> Fields(const Json::Value& request);
    // Order, signature and encoding as the service checks them.
    static void ExpectSigned(const Json::Value& request);
    static std::string Header(const Json::Value& request, const std::string& name);

    // Values of the client's registry key (nullopt when absent).
    static std::optional<std::wstring> RegValue(const wchar_t* name);
    std::string HivePath() const { return tmp / "config/quelorahub/user.reg"; }
    // The log as UTF-8.
    std::string LogText() const;

    // Makes the next call of path answer with this envelope (code 10001 and
    // a payload unless said otherwise).
    static void AnswerWith(const std::string& path, const Json::Value& envelope);

    testsupport::TempDir tmp;
    std::optional<testsupport::ScopedEnv> configHome;
    std::optional<testsupport::ScopedEnv> winePrefix;
    GMainContext* context = nullptr;
    std::unique_ptr<TestWnd> wnd;
};

// Workers of a signed-in user (20001 of the stand-in) of a client whose
// program folder, with its "cache/", is the test's own.
class CatalogueTest : public WorkerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Signs in as another user of the stand-in.
    void SignIn(const std::string& userId);
    std::string CacheDir() const { return tmp / "app/cache"; }
    // The stand-in's picture requests (every /files/ and /gen/ transfer).
    static size_t PictureRequests();

    std::string token;

private:
    std::wstring m_savedAppPath;
};

} // namespace apitest
