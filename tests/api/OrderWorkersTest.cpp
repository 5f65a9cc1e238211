// The paid-item workers against the stand-in: the payment order, the order
// states one query after another, and the deduction of a bought download.
#include "WorkerTestSupport.h"
#include "api/ThreadFuncOrder.h"
#include "core/Globals.h"
#include "support/WorkerWindow.h"
#include "platform/Text.h"

namespace apitest {
namespace {

// A window with the handlers of the paid-item workers.
class OrderWnd : public testsupport::WorkerWindow<OrderWnd> {
public:
    // Both arguments are kept, since the tests check the results as well as the order that was
    // handed back with them.
    void OnPayOrderCreated(std::unique_ptr<std::deque<PayOrderResult>> results, std::unique_ptr<PayOrder> order) {
        created = std::move(results);
        createdOrder = std::move(order);
        handlers.push_back("OnPayOrderCreated");
    }
    void OnPayOrderFailed(intptr_t, std::unique_ptr<std::wstring> text) { Text("OnPayOrderFailed", std::move(text)); }
    void OnOrderQueried(std::unique_ptr<OrderQueryResult> result, std::unique_ptr<WideText> number) {
        queried = std::move(result);
        Number("OnOrderQueried", std::move(number));
    }
    void OnOrderQueryFailed(intptr_t, std::unique_ptr<WideText> number) {
        Number("OnOrderQueryFailed", std::move(number));
    }
    void OnDownloadsDeducted(std::unique_ptr<DownloadDeduction> record, intptr_t) {
        deducted = std::move(record);
        handlers.push_back("OnDownloadsDeducted");
    }
    void OnDeductDownloadsFailed(intptr_t, std::unique_ptr<std::wstring> text) {
        Text("OnDeductDownloadsFailed", std::move(text));
    }

    // RunOne clears this list alone. The text and the records below keep the values of an earlier
    // run until a handler overwrites them, so a test checks the handler's name before it reads
    // them.
    std::vector<std::string> handlers;
    std::wstring text;
    std::unique_ptr<std::deque<PayOrderResult>> created;
    std::unique_ptr<PayOrder> createdOrder;
    std::unique_ptr<OrderQueryResult> queried;
    std::unique_ptr<DownloadDeduction> deducted;

private:
    void Text(const char* name, std::unique_ptr<std::wstring> message) {
        this->text = message ? *message : L"<none>";
        handlers.push_back(name);
    }
    // The asked number is read without a null check: the query workers must hand it back on
    // success and on failure alike. It shares the text field with the failure messages.
    void Number(const char* name, std::unique_ptr<WideText> asked) {
        text = asked->text;
        handlers.push_back(name);
    }
};

// Adds a window with the order handlers and a live session to the common fixture. The window
// depends on the GLib context that the base class makes, so it is created after the base set-up
// and destroyed before the base tear-down.
class OrderWorkersTest : public WorkerTest {
protected:
    void SetUp() override {
        WorkerTest::SetUp();
        orders = std::make_unique<OrderWnd>();
        g_Data.SetToken(standin().CreateSession("20001"));
    }
    void TearDown() override {
        orders.reset();
        WorkerTest::TearDown();
    }
    // Runs one worker to its end and returns the name of the handler it reached, or "" if none
    // ran. The record is taken by value and moved into a heap copy for the thread, so a caller can
    // use the same record for several runs. A count other than one is reported with EXPECT,
    // because the fatal ASSERT macros only work in functions that return void.
    template <class Record>
    std::string RunOne(CWindowMultiThreadManager::ThreadFunc worker, Record record) {
        orders->handlers.clear();
        orders->threads.StartThread(worker, std::make_unique<Record>(std::move(record)));
        while (orders->threads.RunningCount() > 0) {
            // The iteration does not block, because a worker that ends need not wake the context;
            // the 2 ms sleep keeps the loop from spinning.
            g_main_context_iteration(context, FALSE);
            g_usleep(2000);
        }
        // The last call may have been posted between the final iteration and the end of the
        // thread, so the queue is emptied before the handlers are counted.
        while (g_main_context_iteration(context, FALSE)) {
        }
        EXPECT_EQ(orders->handlers.size(), 1u);
        return orders->handlers.empty() ? "" : orders->handlers.back();
    }
    PayOrder Order(const wchar_t* payType = L"1") { return PayOrder{payType, L"1", L"501", 0}; }

    std::unique_ptr<OrderWnd> orders;
};

// Pay type "2" differs from the "1" in the order's second member, so a mix-up of the two would
// show in the request.
TEST_F(OrderWorkersTest, PayOrderComesBackWithItsCode) {
    ASSERT_EQ(RunOne(&ThreadCreatePayOrder<OrderWnd>, Order(L"2")), "OnPayOrderCreated");
    ASSERT_EQ(orders->created->size(), 1u);
    const PayOrderResult& r = orders->created->front();
    // The code ends in the order number of the same answer, which ties the two members together
    // without a fixed number in the test.
    EXPECT_EQ(r.qrcode, "https://pay.quelora.invalid/qr/" + platform::ToUtf8(r.trade_order_no));
    EXPECT_EQ(r.pay_times, L"300");
    EXPECT_EQ(r.pay_amount, L"9.90");
    EXPECT_EQ(orders->createdOrder->pay_type, L"2");
    EXPECT_EQ(orders->createdOrder->parallelism_id, L"501");

    Json::Value request = Requests("/Box/Order/pay")[0];
    ExpectSigned(request);
    std::vector<std::string> names;
    for (const auto& [name, value] : Fields(request)) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"charge_type", "parallelism_id", "pay_type", "token", "ts", "type"}));
    // Field 0 is charge_type: the order's pay_type goes out under that name.
    EXPECT_EQ(Fields(request)[0].second, "2");
}

TEST_F(OrderWorkersTest, PayOrderFailuresAlwaysReachTheWindow) {
    // An accepted answer with neither a message nor an order number still counts as created; the
    // missing number reads as empty text.
    Json::Value onlyCode(Json::objectValue);
    onlyCode["code"] = 10001;
    onlyCode["data"]["qrcode"] = "Q";
    AnswerWith("/Box/Order/pay", onlyCode);
    ASSERT_EQ(RunOne(&ThreadCreatePayOrder<OrderWnd>, Order()), "OnPayOrderCreated");
    EXPECT_EQ(orders->created->front().qrcode, "Q");
    EXPECT_EQ(orders->created->front().trade_order_no, L"");

    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::wstring text;
    } cases[] = {
        {"no session", [] { g_Data.SetToken("gone"); }, L"登录已失效，请重新登录"},
        {"payload not JSON",
         [] {
             // Code 10001 accepts the envelope, so the failure has to come from reading the
             // payload.
             Json::Value e(Json::objectValue);
             e["code"] = 10001;
             e["data"] = "<html>";
             AnswerWith("/Box/Order/pay", e);
         },
         L"获取支付订单失败！"},
        {"answer not JSON", [] { standin().InjectFault("/Box/Order/pay", "nonjson", Json::Value()); },
         L"获取支付订单失败！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with a live session. Without this the token "gone" of the first case
        // would stay set for the later ones.
        g_Data.SetToken(standin().CreateSession("20001"));
        c.prepare();
        EXPECT_EQ(RunOne(&ThreadCreatePayOrder<OrderWnd>, Order()), "OnPayOrderFailed");
        EXPECT_EQ(orders->text, c.text);
    }
}

TEST_F(OrderWorkersTest, QueriesFollowTheOrderUntilItIsPaid) {
    RunOne(&ThreadCreatePayOrder<OrderWnd>, Order());
    const std::wstring number = orders->created->front().trade_order_no;
    for (const wchar_t* state : {L"NOTPAY", L"NOTPAY", L"SUCCESS", L"SUCCESS"}) {
        ASSERT_EQ(RunOne(&ThreadQueryPayOrder<OrderWnd>, WideText{number}), "OnOrderQueried");
        EXPECT_EQ(orders->queried->trade_state, state);
        EXPECT_EQ(orders->text, number);
    }
    // This is the record of the fourth query, the last one the loop ran.
    EXPECT_EQ(orders->queried->residue_time, 3);
    std::vector<std::string> names;
    for (const auto& [name, value] : Fields(Requests("/Box/Order/query")[0])) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"token", "trade_order_no", "ts"}));

    // Every failure hands the asked number back, and nothing else.
    EXPECT_EQ(RunOne(&ThreadQueryPayOrder<OrderWnd>, WideText{L"QO-unknown"}), "OnOrderQueryFailed");
    EXPECT_EQ(orders->text, L"QO-unknown");
    Json::Value both;
    both["count"] = 2;  // the first try and the fallback
    standin().InjectFault("/Box/Order/query", "status", both);
    // The same number was answered just before, so this failure comes from the error status and
    // not from the number.
    EXPECT_EQ(RunOne(&ThreadQueryPayOrder<OrderWnd>, WideText{number}), "OnOrderQueryFailed");
    EXPECT_EQ(orders->text, number);
}

TEST_F(OrderWorkersTest, DeductionHandsTheRecordBack) {
    DownloadDeduction d;
    d.type = L"1";
    d.parallelism_id = L"501";
    d.plugin.plugins_id = L"501";
    d.plugin.residue_time = 2;
    ASSERT_EQ(RunOne(&ThreadDeductDownloads<OrderWnd>, d), "OnDownloadsDeducted");
    // The worker returns the record as it was given: the 2 set above is not changed by the answer.
    EXPECT_EQ(orders->deducted->plugin.residue_time, 2);
    EXPECT_EQ(orders->deducted->type, L"1");
    std::vector<std::string> names;
    for (const auto& [name, value] : Fields(Requests("/Box/Game/deductingDownloads")[0])) names.push_back(name);
    // Of the record only type and parallelism_id are sent; the plugin part stays on this side.
    EXPECT_EQ(names, (std::vector<std::string>{"parallelism_id", "token", "ts", "type"}));

    g_Data.SetToken("gone");
    EXPECT_EQ(RunOne(&ThreadDeductDownloads<OrderWnd>, d), "OnDeductDownloadsFailed");
    EXPECT_EQ(orders->text, L"登录已失效，请重新登录");
    // The token is still "gone", yet the worker's own text is expected: an answer that is not JSON
    // holds no refusal message to show.
    standin().InjectFault("/Box/Game/deductingDownloads", "nonjson", Json::Value());
    EXPECT_EQ(RunOne(&ThreadDeductDownloads<OrderWnd>, d), "OnDeductDownloadsFailed");
    EXPECT_EQ(orders->text, L"扣除下载次数失败！");
}

} // namespace
} // namespace apitest
