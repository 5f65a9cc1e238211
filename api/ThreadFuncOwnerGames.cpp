// The user's own games: the list, and adding one.
#include <exception>

#include "api/ThreadFunc.h"
#include "api/ThreadFuncReply.h"
#include "core/Globals.h"
#include "core/SystemHelpers.h"

namespace threadfunc {

namespace {

// Pairs the service's message with whether its code means an expired session; the other endings in
// this file leave that second member at its default.
template <class Result>
SessionOutcome<Result> Refused(const Reply& reply) {
    return {Failure(reply.message), IsSessionExpiredCode(reply.code)};
}

} // namespace

SessionOutcome<std::string> RunOwnerGames() {
    Reply reply = Request("/Box/Game/ownerGamesCategory", {{"token", g_Data.GetToken()}}, THREADFUNC_HERE);
    if (reply.kind == Reply::Kind::Refused) return Refused<std::string>(reply);
    if (reply.kind == Reply::Kind::Accepted) {
        try {
            // An empty payload still counts as success here; data that raises in ReplyData falls
            // through to the fixed failure text.
            return {Success(std::make_unique<std::string>(ReplyData(reply)), 0)};
        } catch (const std::exception&) {
        }
    }
    return {FailureTail(reply, kOwnerGamesFailed, THREADFUNC_HERE)};
}

// Owns the record: success hands the same object on, and a refusal or failure frees it.
SessionOutcome<CategoryInfo> RunAddOwnerGame(std::unique_ptr<CategoryInfo> category) {
    // A null start value becomes a blank record, so the lines below can dereference it.
    if (!category) category = std::make_unique<CategoryInfo>();
    Reply reply = Request("/Box/Game/addOwnerGamesCategory",
                          {{"category_id", WideToUtf8(category->category_id)}, {"token", g_Data.GetToken()}},
                          THREADFUNC_HERE);
    if (reply.kind == Reply::Kind::Refused) return Refused<CategoryInfo>(reply);
    if (reply.kind == Reply::Kind::Accepted) {
        // The window shows the new entry with its pictures at once.
        CachePictures(*category, PictureCheck::Full);
        // Moved last, as category is null afterwards.
        return {Success(std::move(category), 0)};
    }
    return {FailureTail(reply, kAddOwnerGameFailed, THREADFUNC_HERE)};
}

} // namespace threadfunc
