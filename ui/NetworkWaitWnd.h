#pragma once
// The box of a failure that the network caused, while the calls that failed
// wait for it: what failed, the seconds left until the client asks again by
// itself, and "立即重试", which asks at once. The box stays up through the
// rounds that find the network still down; its owner closes it once the
// service answers. "我知道了" only closes it: the calls wait all the same.
#include <string>

#include "core/MsgBoxWnd.h"

namespace platform {
class NetworkRetry;
}

class CNetworkWaitWnd : public CMsgBoxWnd {
public:
    CNetworkWaitWnd(const std::wstring& title, const std::wstring& failure, platform::NetworkRetry& retry);

    std::wstring GetWindowClassName() const override { return L"CNetworkWaitWnd"; }

    // The box's text: the failure, and the wait's line below it.
    static std::wstring Text(const std::wstring& failure, const platform::NetworkRetry& retry);

protected:
    void InitWindow() override;
    void OnClick(const std::wstring& name, TNotifyUI& msg) override;
    void OnNotify(TNotifyUI& msg) override;

private:
    void ShowWait();

    std::wstring failure;
    platform::NetworkRetry& retry;
};
