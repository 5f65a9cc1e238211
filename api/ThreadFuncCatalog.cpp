// The workers of a game page: its game and plugin lists, its labels and
// links, and the details of the page, a game or a plugin.
#include <exception>

#include "api/ThreadFunc.h"
#include "api/ThreadFuncReply.h"
#include "core/Globals.h"
#include "core/SystemHelpers.h"

namespace threadfunc {

namespace {

// The fields both list calls send; the search text and the sort control stay
// in the client, so a search asks for the same list as a plain reload.
RequestFields ListFields(const std::wstring& categoryId, const std::wstring& label, const std::wstring& sortType) {
    return {{"category_id", WideToUtf8(categoryId)},
            {"category_type", "1"},
            {"label", WideToUtf8(label)},
            {"sort_type", WideToUtf8(sortType)},
            {"token", g_Data.GetToken()}};
}

} // namespace

ListOutcome<PluginListQuery, PluginInfo> RunGetGamesPluginsList(const PluginListQuery& query) {
    Reply reply = Request("/Box/Game/getGamesPluginsList", ListFields(query.category_id, query.label, query.sort_type),
                          THREADFUNC_HERE);
    PluginInfo blank;
    blank.category_id = query.category_id;
    return ListThrough(reply, query, blank, kPluginListFailed, THREADFUNC_HERE);
}

ListOutcome<GameListQuery, GameInfo> RunGetGamesList(const GameListQuery& query) {
    Reply reply = Request("/Box/Game/getGamesList",
                          ListFields(query.category.category_id, query.label, query.sort_type), THREADFUNC_HERE);
    return ListThrough(reply, query, GameInfo(), kGameListFailed, THREADFUNC_HERE);
}

PassThroughOutcome<WideText> RunGetGamesLink(const WideText& categoryId) {
    Reply reply = Request("/Box/Game/getGamesLink",
                          {{"category_id", WideToUtf8(categoryId.text)}, {"token", g_Data.GetToken()}},
                          THREADFUNC_HERE);
    return PassThrough(reply, categoryId, kGamesLinkFailed, THREADFUNC_HERE);
}

PassThroughOutcome<WideText> RunGetGamesPluginsLabels(const WideText& categoryId) {
    Reply reply = Request("/Box/Game/getGamesPluginsLabels", {{"category_id", WideToUtf8(categoryId.text)}},
                          THREADFUNC_HERE);
    return PassThrough(reply, categoryId, kPluginLabelsFailed, THREADFUNC_HERE);
}

PassThroughOutcome<CategoryLabelEntry> RunGetGamesLabels(const CategoryLabelEntry& entry) {
    // The opener puts the id to ask for into the entry's label.
    Reply reply = Request("/Box/Game/getGamesLabels", {{"category_id", WideToUtf8(entry.label)}}, THREADFUNC_HERE);
    return PassThrough(reply, entry, kGameLabelsFailed, THREADFUNC_HERE);
}

Outcome<std::unique_ptr<CategoryDetails>> RunGetGamesCategoryDetails(const WideText& categoryId) {
    Reply reply = Request("/Box/Game/getGamesCategoryDetails", {{"category_id", WideToUtf8(categoryId.text)}},
                          THREADFUNC_HERE);
    if (reply.kind == Reply::Kind::Refused) return Failure(reply.message);
    if (reply.kind == Reply::Kind::Accepted) {
        try {
            // Details that cannot be read are reported, so the page is never
            // left waiting for its banner without a word.
            Json::Value payload;
            auto details = std::make_unique<CategoryDetails>();
            if (ParsePayload(reply, payload) && ReadRecord(payload, *details)) return Success(std::move(details), 0);
        } catch (const std::exception&) {
        }
    }
    return FailureTail(reply, kCategoryDetailsFailed, THREADFUNC_HERE);
}

PassThroughOutcome<NameId> RunGetGamesDetails(const NameId& request) {
    Reply reply = Request("/Box/Game/getGamesDetails",
                          {{"game_id", WideToUtf8(request.text)}, {"token", g_Data.GetToken()}}, THREADFUNC_HERE);
    return PassThrough(reply, request, kGameDetailsFailed, THREADFUNC_HERE);
}

PassThroughOutcome<PluginDetailsQuery> RunGetGamesPluginsDetails(const PluginDetailsQuery& query) {
    Reply reply = Request("/Box/Game/getGamesPluginsDetails",
                          {{"plugins_id", WideToUtf8(query.plugins_id)}, {"token", g_Data.GetToken()}},
                          THREADFUNC_HERE);
    return PassThrough(reply, query, kPluginDetailsFailed, THREADFUNC_HERE);
}

} // namespace threadfunc
