#pragma once
// A question a worker puts to the player through its window, waiting for the
// answer: the question before an install replaces what is on disk, and the
// offer to undo it after.
//
//     unsigned answer = install::AskThroughWindow<CMainWnd>({title, text, 2, L"继续", L"取消"});
//
// The window class Wnd answers Wnd::AnswerWorker(std::unique_ptr<install::CWorkerQuestion>)
// with a message box. A question that no window takes (none registered, the
// window going away, the worker asked to stop) answers 0: no button.
#include <memory>
#include <string>

#include "core/WorkerTarget.h"
#include "install/TrashDelete.h"
#include "platform/Event.h"

namespace install {

struct QuestionBox {
    std::wstring title;
    std::wstring text;
    int type = 2;  // 1: one button, 2: two
    std::wstring first;
    std::wstring second;
};

class CWorkerQuestion {
public:
    struct Answer {
        platform::Event given;
        unsigned button = 0;
    };
    CWorkerQuestion(QuestionBox box, std::shared_ptr<Answer> answer) : m_box(std::move(box)), m_answer(std::move(answer)) {}
    // Not answered by then: no button.
    ~CWorkerQuestion() { Give(0); }
    CWorkerQuestion(const CWorkerQuestion&) = delete;
    CWorkerQuestion& operator=(const CWorkerQuestion&) = delete;

    const QuestionBox& Box() const { return m_box; }
    void Give(unsigned button) {
        if (!m_answer || m_answer->given.IsSet()) return;
        m_answer->button = button;
        m_answer->given.Set();
    }

    // The answer, once given; 0 when the worker is asked to stop first.
    static unsigned Wait(Answer& answer);

private:
    QuestionBox m_box;
    std::shared_ptr<Answer> m_answer;
};

template <class Wnd>
unsigned AskThroughWindow(QuestionBox box) {
    auto answer = std::make_shared<CWorkerQuestion::Answer>();
    PostCall<Wnd>(&Wnd::AnswerWorker, std::make_unique<CWorkerQuestion>(std::move(box), answer));
    return CWorkerQuestion::Wait(*answer);
}

// An AskFunc (install/TrashDelete.h) whose boxes the window of class Wnd
// shows under title.
template <class Wnd>
AskFunc AskerThroughWindow(std::wstring title) {
    return [title](const std::wstring& text, int type, const std::wstring& first, const std::wstring& second) {
        return AskThroughWindow<Wnd>({title, text, type, first, second});
    };
}

} // namespace install
