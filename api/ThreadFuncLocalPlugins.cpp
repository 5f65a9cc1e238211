// The local add-on catalogue request.
#include "api/ThreadFuncLocalPlugins.h"

#include <exception>

#include "api/ThreadFuncFrame.h"
#include "core/Globals.h"
#include "core/SystemHelpers.h"

bool FetchGamesLocalPlugins(const std::wstring& categoryId, const std::wstring& gameVersion, std::string& out) {
    SendResult sent;
    // SendWithFallback fills sent while it returns the body, so the status can be checked before
    // anything is parsed.
    const std::string answer = SendWithFallback(
        "/Box/Game/getGamesLocalPlugins",
        BuildSignedBody({{"category_id", WideToUtf8(categoryId)}, {"game_version", WideToUtf8(gameVersion)}}),
        L".\\ThreadFunc", __LINE__, &sent);
    // An error page is no answer, whatever it holds; the fallback try has
    // logged the first one already.
    if (sent.status < 200 || sent.status > 300) return false;
    const threadfunc::Reply reply = threadfunc::ReadReply(answer);
    if (reply.kind == threadfunc::Reply::Kind::Accepted) {
        // ReplyData raises when the data cannot be deciphered; the call then ends as a refusal
        // does, with out and the cache untouched.
        try {
            std::string text = threadfunc::ReplyData(reply);
            // Cached before the move below, which leaves text in an unspecified state.
            g_Data.SetCachedResponse(categoryId, gameVersion, text);
            out = std::move(text);
            return true;
        } catch (const std::exception&) {
        }
    }
    // A thread that has been told to stop leaves no log line.
    if (out.empty() && !reply.answer.empty() && !platform::StopRequestedOnThisThread())
        g_Log.WriteLog(THREADFUNC_HERE, Utf8ToWide(reply.answer));
    return false;
}
