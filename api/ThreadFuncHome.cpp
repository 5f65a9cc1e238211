// The home page's workers: the accelerator list and the slides.
#include <exception>

#include "api/ThreadFunc.h"
#include "api/ThreadFuncReply.h"
#include "core/Globals.h"

namespace threadfunc {

Outcome<std::unique_ptr<std::string>, AcceleratorListSecond> RunGetSoftwaresList(intptr_t value) {
    Reply reply = Request("/Box/Game/getSoftwaresList", {{"token", g_Data.GetToken()}}, THREADFUNC_HERE);
    // The list's own handler tells a refusal by its empty first argument.
    if (reply.kind == Reply::Kind::Refused)
        return Success(nullptr, AcceleratorListSecond(std::make_unique<std::wstring>(reply.message)));
    if (reply.kind == Reply::Kind::Accepted) {
        try {
            return Success(std::make_unique<std::string>(ReplyData(reply)), AcceleratorListSecond(value));
        } catch (const std::exception&) {
        }
    }
    return FailureTail(reply, kAcceleratorListFailed, THREADFUNC_HERE);
}

Outcome<std::unique_ptr<SlideList>> RunGetSlides(intptr_t value) {
    Reply reply = Request("/Box/Slide/getSlides", {}, THREADFUNC_HERE);
    Outcome<std::unique_ptr<SlideList>> outcome;
    if (reply.kind == Reply::Kind::Refused) {
        outcome = Failure(reply.message);
    } else {
        try {
            if (reply.kind == Reply::Kind::Accepted) {
                // A payload that is empty or not JSON is a home page without slides.
                Json::Value payload;
                auto slides = std::make_unique<SlideList>();
                if (ParsePayload(reply, payload)) *slides = ReadRecordList<SlideInfo>(payload);
                return Success(std::move(slides), value);
            }
        } catch (const std::exception&) {
        }
        outcome = FailureTail(reply, kSlidesFailed, THREADFUNC_HERE);
    }
    // The failure calls carry the start value, as the success call does.
    outcome.failureFirst = value;
    return outcome;
}

} // namespace threadfunc
