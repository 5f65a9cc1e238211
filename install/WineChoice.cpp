/*
 * Decides in which Wine prefix and with which Wine a program runs, and asks the player where that
 * needs an answer. ChooseWine only decides: its result can carry a refusal, a question or several
 * games, and ConfirmWineRun and ChooseGamePrefix can put the latter two to the player. Both keep
 * the answer in one shared Answers object. PlayersGames reads the chosen prefix back from it, so a
 * later ChooseWine can settle on that prefix without a new choice.
 */
#include "install/WineChoice.h"

#include <glib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "core/Stdafx.h"
#include "core/SystemHelpers.h"
#include "install/GameChoiceWnd.h"
#include "install/InstallRecords.h"
#include "platform/Event.h"
#include "platform/KnownFolders.h"
#include "platform/Process.h"
#include "platform/StopToken.h"
#include "platform/Text.h"

namespace install {

namespace {

// What the player said in this run: the prefixes a yes holds for, the game
// picked among several.
struct Answers {
    // Guards both fields below, which workers and the UI thread can reach. It is never held while
    // a box is open.
    std::mutex lock;
    std::set<std::string> allowed;
    std::string chosen;
};

Answers& TheAnswers() {
    static Answers answers;
    return answers;
}

const WinePrefix* KnownPrefix(const std::vector<WinePrefix>& prefixes, const std::string& folder) {
    for (const WinePrefix& prefix : prefixes)
        if (!folder.empty() && prefix.folder == folder) return &prefix;
    return nullptr;
}

// Runs ask on the UI thread and gives its answer: at once on that thread,
// else from a worker that waits, looking at its stop token (nothing when it
// was stopped first). ask owns what it uses: a stopped worker does not wait
// for it.
template <class T>
std::optional<T> AskOnUiThread(std::function<T()> ask) {
    // The thread that runs the main loop must call ask itself: waiting below would block the very
    // loop that has to run it.
    if (g_main_context_is_owner(g_main_context_default())) return ask();
    struct Asking {
        std::function<T()> ask;
        T answer{};
        platform::Event answered;
    };
    // Shared by this thread and the queued call, so a worker that gives up early does not pull the
    // object from under a box still open.
    auto asking = std::make_shared<Asking>();
    asking->ask = std::move(ask);
    auto run = [](gpointer data) -> gboolean {
        const auto& a = *static_cast<std::shared_ptr<Asking>*>(data);
        a->answer = a->ask();
        // Set last: the waiting thread reads answer as soon as the event is set.
        a->answered.Set();
        return G_SOURCE_REMOVE;
    };
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run, new std::shared_ptr<Asking>(asking),
                               [](gpointer data) { delete static_cast<std::shared_ptr<Asking>*>(data); });
    while (!asking->answered.WaitFor(std::chrono::milliseconds(50)))
        if (platform::StopRequestedOnThisThread()) return std::nullopt;
    return asking->answer;
}

} // namespace

std::vector<FoundGame> PlayersGames(const std::vector<WinePrefix>& prefixes) {
    const std::vector<FoundGame> found = FindWowGames(prefixes);
    std::string chosen;
    {
        // Copied in a short scope so that the lock is free during the record and disk lookups
        // below.
        Answers& answers = TheAnswers();
        std::lock_guard<std::mutex> g(answers.lock);
        chosen = answers.chosen;
    }
    std::vector<FoundGame> games;
    for (const FoundGame& game : found)
        if (game.prefix == chosen) games.push_back(game);
    // A chosen prefix where no game is found any more falls through to the records.
    if (!games.empty()) return games;

    // The executables the player chose for the add-ons, where they still are.
    for (const std::string& program : RecordedGamePrograms()) {
        const WinePrefix* prefix = FileExists(platform::FromFileName(program)) ? PrefixHolding(prefixes, program)
                                                                                : nullptr;
        if (!prefix) continue;
        bool offered = false;
        for (const FoundGame& game : games) offered = offered || game.prefix == prefix->folder;
        if (offered) continue;
        for (const FoundGame& game : found)
            if (game.prefix == prefix->folder) games.push_back(game);
        // A game outside the folders the search looks in is offered as the records name it.
        if (games.empty() || games.back().prefix != prefix->folder)
            games.push_back({PrefixLabel(*prefix), platform::FromFileName(program), prefix->folder});
    }
    return games.empty() ? found : games;
}

WineChoice ChooseWine(const std::string& file, const std::string& prefix) {
    // found points into this vector, so it has to live, unchanged, until the choice is filled.
    const auto prefixes = KnownWinePrefixes();
    const WinePrefix* found = KnownPrefix(prefixes, prefix);
    if (!found) found = KnownPrefix(prefixes, RecordedWinePrefix(file));
    if (!found && !file.empty()) found = PrefixHolding(prefixes, file);

    WineChoice choice;
    if (!found) {
        std::vector<FoundGame> games = PlayersGames(prefixes);
        // Prefixes are counted, not games: _retail_ and _classic_ in one prefix make one folder
        // and need no choice, while games in two prefixes return from here with prefix and wine
        // still empty.
        std::set<std::string> folders;
        for (const FoundGame& game : games) folders.insert(game.prefix);
        if (folders.size() > 1) {
            choice.games = std::move(games);
            return choice;
        }
        found = folders.empty() ? nullptr : KnownPrefix(prefixes, *folders.begin());
    }
    if (!found) {
        // No game anywhere: the default prefix, which Wine makes where it is not.
        for (const WinePrefix& known : prefixes)
            if (known.tool == PrefixTool::Wine) found = &known;
    }
    if (!found) {
        choice.prefix = platform::KnownFolders::WinePrefix();
        choice.wine = platform::Process::FindWine();
        choice.freshPrefix = !platform::KnownFolders::HasWinePrefix();
        if (choice.freshPrefix) choice.question = FreshPrefixQuestion(choice.prefix);
        return choice;
    }

    choice.prefix = found->folder;
    if (found->proton) {
        choice.refusal = ProtonRefusal(ToolName(found->tool));
        return choice;
    }
    if (!found->wine.empty()) {
        choice.wine = found->wine;
        return choice;
    }
    choice.wine = platform::Process::FindWine();
    // Example: a Lutris prefix with no Wine of its own and systemWine false gets the question;
    // with systemWine true the question stays empty.
    if (found->tool != PrefixTool::Wine && !found->systemWine)
        choice.question = SystemWineQuestion(ToolName(found->tool));
    return choice;
}

std::wstring ProtonRefusal(const std::wstring& tool) {
    return L"该游戏由" + tool + L"（Proton）管理，请通过" + tool + L"启动。";
}

std::wstring SystemWineQuestion(const std::wstring& tool) {
    return L"该游戏由" + tool + L"管理，使用系统Wine运行可能会升级其前缀，是否继续？";
}

std::wstring FreshPrefixQuestion(const std::string& folder) {
    return L"未找到游戏所在的Wine前缀。Wine将新建默认前缀“" + platform::FromFileName(folder) +
           L"”并在其中运行该程序，是否继续？";
}

bool IsRefusal(const std::wstring& why) {
    // Refusals are recognised by their exact text, so whoever reports one must pass it on
    // unaltered. Proton refusals are rebuilt for Steam and Heroic only.
    if (why == kNoWine || why == kSystemWineDeclined) return true;
    for (PrefixTool tool : {PrefixTool::Steam, PrefixTool::Heroic})
        if (why == ProtonRefusal(ToolName(tool))) return true;
    return false;
}

bool ConfirmWineRun(const std::wstring& question, const std::string& prefix) {
    Answers& answers = TheAnswers();
    {
        std::lock_guard<std::mutex> g(answers.lock);
        if (answers.allowed.count(prefix)) return true;
    }
    const std::optional<bool> yes = AskOnUiThread<bool>(
        [question] { return ShowMessageBox(nullptr, L"提示", question, 2, L"继续", L"取消") == 1; });
    // A stopped worker and a cancel both end here, and neither is stored, so the next run asks
    // again.
    if (!yes || !*yes) return false;
    std::lock_guard<std::mutex> g(answers.lock);
    answers.allowed.insert(prefix);
    return true;
}

std::string ChooseGamePrefix(const std::vector<FoundGame>& games) {
    const std::optional<int> picked = AskOnUiThread<int>([games] { return RunGameChoice(games); });
    // The index is checked before use; a stop, a negative index or one too large leaves an earlier
    // pick in place.
    if (!picked || *picked < 0 || *picked >= static_cast<int>(games.size())) return std::string();
    Answers& answers = TheAnswers();
    std::lock_guard<std::mutex> g(answers.lock);
    answers.chosen = games[static_cast<size_t>(*picked)].prefix;
    return answers.chosen;
}

} // namespace install
