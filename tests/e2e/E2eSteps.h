#pragma once
// Steps several end-to-end tests take as a person would: signing in with a
// text-message code, and the places of the main window they click.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "e2e/ClientHarness.h"

namespace e2e {

// Places in the main window (main.xml): the caption band is 86 high, the
// pages start below it at the left edge; the home page has an inset of 90 on
// the left and a title row of 44; its tiles (139 x 253, 39 apart) start 10
// lower. The game page's tab layout floats at 90,118 of the page.
// A tile's picture above its "+" (which lies in the middle, 52,82 to 88,118).
inline Point Tile(int i) { return {90 + i * (139 + 39) + 69, 140 + 40}; }
inline constexpr Point kPluginTab{210, 180};
// The mark under the plugin tab once it is the one shown.
inline constexpr Point kTabMark{210, 195};
inline constexpr uint32_t kTabMarkColour = 0x14A394;
inline constexpr Point kPluginSearch{792, 180};
// The list column beside the label column.
inline constexpr int kListTop = 86 + 118 + 36;
inline constexpr Point kUserButton{35, 736};
inline constexpr Point kMenuLogout{146, 731};

// The message box's buttons (msgbox.xml: panel at 401,292; its button row at
// 40,160, 317 x 32, with the buttons centred in it).
inline constexpr Point kBoxOnlyButton{599, 468};
inline constexpr Point kBoxOk{674, 468};
inline constexpr Point kBoxCancel{524, 468};

// The page's own background, where nothing is drawn on it.
inline constexpr uint32_t kPageBackground = 0x17191C;

// The main window's close button (the last button of the caption band, whose
// inset is 20 on the right and 26 at the top).
inline constexpr Point kMainClose{1168, 43};

// The local add-on page (the game page's third tab; its tab layout at
// 90,204): the executable's row is 36 high, the column heads 34, and the
// rows (78 high once closed) start at 274; a row's buttons lie at its right.
inline constexpr Point kLocalTab{298, 180};
inline constexpr Point kLocalTabMark{298, 195};
inline constexpr Point kChooseGame{573, 222};
inline constexpr Point kCheckAll{806, 222};
inline constexpr Point kUpdateAll{898, 222};
inline constexpr Point kDeleteChecked{859, 257};
inline constexpr int kLocalRowsTop = 274;
inline Point LocalRowBlank(int i) { return {690, kLocalRowsTop + 78 * i + 62}; }
inline Point LocalRowCheck(int i) { return {128, kLocalRowsTop + 78 * i + 36}; }
// "检查更新", and "更新插件" in its place once the add-on is behind.
inline Point LocalRowUpdate(int i) { return {851, kLocalRowsTop + 78 * i + 37}; }
inline Point LocalRowMenu(int i) { return {893, kLocalRowsTop + 78 * i + 37}; }
// The row menu opens below its button: entries 34 high after an inset of 6.
inline Point LocalMenuReinstall(int i) { return {948, kLocalRowsTop + 78 * i + 50 + 6 + 17}; }
inline Point LocalMenuDelete(int i) { return {948, kLocalRowsTop + 78 * i + 50 + 6 + 34 + 17}; }

// The applications page (main.xml page 2: inset 90 on the left, a title row
// of 44, the list's inset of 10): rows 64 high, 15 apart; a row's download,
// uninstall and view buttons share one place at its right.
inline Point AppRowButton(int row) { return {90 + 985, 86 + 44 + 10 + row * (64 + 15) + 32}; }
// A row's "下载" button.
inline constexpr uint32_t kDownloadGreen = 0x0E8A7E;
// "全部应用" and "游戏库" of the wide navigation bar, which opens under the
// mouse over the narrow one (where the same places hold buttons that do
// nothing), and an empty place of the page's title row (on both pages), to
// take the mouse off a row (its cancel button would show a tip) or off the bar.
inline constexpr Point kAppsButton{35, 166};
inline constexpr Point kLibraryButton{35, 116};
inline constexpr Point kEmptyPage{600, 108};

// The pictures the stand-in has served so far.
inline size_t PictureFetches() {
    size_t n = 0;
    for (const auto& r : ClientHarness::Service().Requests())
        if (r["path"].asString().rfind("/files/pictures/", 0) == 0) ++n;
    return n;
}

// Until the home page holds its games (the start-up chain asked for the
// categories more often than categoriesBefore, and their tiles or labels
// now cover the page's first place) and no wait window is over it: before
// that, the categories' answer may still switch back to the home page,
// whatever page a click opened.
inline bool WaitForHomePage(ClientHarness& client, const std::string& main, size_t categoriesBefore,
                            std::chrono::milliseconds timeout = kStepTimeout) {
    const bool settled = ClientHarness::Until([&] {
        return ClientHarness::Service().RequestsTo("/Box/Game/getGamesCategory").size() > categoriesBefore &&
               client.Windows().size() == 1 && !client.Shows(main, Tile(0), kPageBackground);
    }, timeout);
    EXPECT_TRUE(settled) << "the home page with its games";
    return settled;
}

// Signs in from the login window by a text-message code (the stand-in's is
// 123456) once it shows within the time-out; the main window's id, "" when
// it did not work.
inline std::string SignInByCode(ClientHarness& client, const char* mobile,
                                std::chrono::milliseconds timeout = kStepTimeout) {
    auto login = client.WaitForWindows(2, timeout);
    EXPECT_TRUE(login) << "the login window";
    if (!login) return {};
    client.Click(*login, ControlCentre("login.xml", "go_verify_btn"));
    // The last user's number may be there already.
    client.Click(*login, ControlCentre("login.xml", "mobile_code_1"));
    client.Key("ctrl+a");
    client.Type(mobile);
    client.Click(*login, ControlCentre("login.xml", "verify_code"));
    client.Type("123456");
    client.Click(*login, ControlCentre("login.xml", "login_btn"));
    auto main = client.WaitForWindows(1);
    EXPECT_TRUE(main) << "signed in";
    return main.value_or("");
}

} // namespace e2e
