// The game categories of the home page: all of them with their label groups,
// and a search.
#include <exception>

#include "api/ThreadFunc.h"
#include "api/ThreadFuncReply.h"
#include "core/Globals.h"
#include "core/SystemHelpers.h"

namespace threadfunc {

// A refusal ends with the service's own message, an empty list with the default outcome, whose
// call is None, so Post sends nothing. Anything that could not be read falls through to the
// failure tail at the end.
CategoryOutcome RunGetGamesCategory(intptr_t request) {
    CategoryOutcome result;
    Reply reply = Request("/Box/Game/getGamesCategory", {}, THREADFUNC_HERE);
    if (reply.kind == Reply::Kind::Refused) {
        result.outcome = Failure(reply.message);
        return result;
    }
    if (reply.kind == Reply::Kind::Accepted) {
        try {
            // A payload that cannot be read is reported: the home page would
            // otherwise wait for its categories without a word.
            Json::Value payload;
            if (ParsePayload(reply, payload)) {
                auto list = std::make_unique<CategoryList>(ReadRecordList<CategoryInfo>(payload));
                if (list->empty()) return result;  // nothing to show, nothing posted
                auto labels = std::make_unique<CategoryLabels>();
                labels->request = static_cast<int>(request);
                // The labels are asked for after the categories because ReadRecord needs the
                // finished list, and before the list is moved into the outcome. A failure here
                // only sets labelsFailed; the categories are still posted as a success.
                result.labelsFailed = !FetchGamesCategoryLabels(*list, labels->groups);
                result.outcome = Success(std::move(list), std::move(labels));
                return result;
            }
        } catch (const std::exception&) {
        }
    }
    result.outcome = FailureTail(reply, kGameCategoriesFailed, THREADFUNC_HERE);
    return result;
}

CategoriesOutcome RunSearchGamesCategory(const std::wstring& keywords) {
    Reply reply = Request("/Box/Game/searchGamesCategory", {{"keywords", WideToUtf8(keywords)}}, THREADFUNC_HERE);
    if (reply.kind == Reply::Kind::Refused) return Failure(reply.message);
    if (reply.kind == Reply::Kind::Accepted) {
        try {
            std::string data = ReplyData(reply);
            Json::Value payload;
            // Empty data skips the parse and leaves payload a null Json::Value, which still counts
            // as a success. Data that is there but does not parse goes to the failure tail.
            if (data.empty() || ParseAnswer(data, payload)) {
                auto labels = std::make_unique<CategoryLabels>();
                labels->flag = true;
                return Success(std::make_unique<CategoryList>(ReadRecordList<CategoryInfo>(payload)),
                               std::move(labels));
            }
        } catch (const std::exception&) {
        }
    }
    return FailureTail(reply, kSearchCategoriesFailed, THREADFUNC_HERE);
}

// Appends to groups and never clears it. When an element raises, the groups read before it stay in
// place although the result is false.
bool FetchGamesCategoryLabels(const CategoryList& categories, std::deque<LabelGroup>& groups) {
    Reply reply = Request("/Box/Game/getGamesCategoryLabels", {}, THREADFUNC_HERE);
    if (reply.kind != Reply::Kind::Accepted) return false;
    try {
        Json::Value payload;
        // Labels that are not JSON are no labels, not a failure.
        if (!ParsePayload(reply, payload) || !(payload.isArray() || payload.isObject())) return true;
        // For an object the loop visits the member values; their names play no part.
        for (const Json::Value& element : payload) {
            LabelGroup group;
            // An element that ReadRecord turns down is skipped and the rest are still read.
            if (ReadRecord(element, group, categories)) groups.push_back(std::move(group));
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace threadfunc
