// The layouts as the windows use them: the window attributes their frames
// rely on, every control the code looks up by name, and the structure that
// handlers depend on (tab pages, own element kinds, menu entries, bar widths).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "SkinReader.h"
#include "skins/SkinZip.h"

namespace {

using skintest::Element;

// The caller owns the parsed tree, and the Element pointers the tests take from it are valid only
// while that unique_ptr lives, so tests keep the root in a local. A null result means the archive
// has no entry of that name or ParseLayout gave nothing, which is why callers assert the root
// before they search it.
std::unique_ptr<Element> Layout(std::string_view zip, const std::string& name) {
    static std::map<const char*, std::map<std::string, std::string>> archives;
    // The outer key is the address of the archive bytes, not their content, so the three skins get
    // separate entries, and "main.xml" of one never answers for "main.xml" of another. The cache
    // relies on each skin function returning the same address on every call.
    auto& entries = archives[zip.data()];
    // Unzipping happens once per archive for the whole test run. An archive that yields no entries
    // is read again at the next call, and the lookup below then finds nothing.
    if (entries.empty()) entries = skintest::ReadZip(zip);
    auto it = entries.find(name);
    if (it == entries.end()) return nullptr;
    // Only the unzipped text is cached. Every call parses it anew, so no two tests share a tree.
    return skintest::ParseLayout(it->second);
}

// Only the blank character goes, so "0, 0, 0, 86" in a layout compares equal to the expected
// "0,0,0,86". Expected values must themselves be written without blanks, which is why file='...'
// and corner='...' run together in the table below.
std::string NoSpaces(std::string s) {
    std::erase(s, ' ');
    return s;
}

// One row checks size, caption and at most one further attribute. A layout with several attributes
// worth checking takes several rows, as viewimg.xml does.
struct WindowCase {
    // A function rather than a view: the archive is fetched when a test body runs, not when the
    // table is built.
    std::string_view (*zip)();
    const char* layout;
    const char* size;
    const char* caption;   // "" when the layout has no caption band
    const char* extra;     // one more attribute and its value, or ""
    const char* extraValue;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WindowCase. Without it, a failing case would be printed as the raw bytes of the struct.
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.layout << " " << c.extra; }

class LayoutWindow : public ::testing::TestWithParam<WindowCase> {};

// The root must exist and be a Window before any attribute is read. The attribute checks after
// that are EXPECTs, so one run reports each of them that differs.
TEST_P(LayoutWindow, HasTheFrameItsWindowExpects) {
    const auto& c = GetParam();
    auto root = Layout(c.zip(), c.layout);
    ASSERT_TRUE(root);
    ASSERT_EQ(root->tag, "Window");
    EXPECT_EQ(NoSpaces(root->Attr("size")), c.size);
    // An expected "" is compared like any other value: a layout listed without a caption band
    // fails as soon as its caption attribute holds text.
    EXPECT_EQ(NoSpaces(root->Attr("caption")), c.caption);
    // This looks at the first character, so a row whose extra is "" skips the third check. The
    // update and uninstall rows do so.
    if (*c.extra) {
        EXPECT_EQ(NoSpaces(root->Attr(c.extra)), c.extraValue) << c.extra;
    }
}

// The two main.xml rows belong to different archives, which makes the zip function part of a row's
// identity. The three viewimg.xml rows repeat size and caption and differ in the extra attribute:
// the resize border, then the smallest and the largest window size. The minimum there equals the
// start size, 700,560.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutWindow,
    ::testing::Values(
        WindowCase{skins::QueloraplaySkinZip, "main.xml", "1200,800", "0,0,0,86", "roundcorner", "20,20"},
        WindowCase{skins::QueloraplaySkinZip, "msgbox.xml", "1200,800", "", "layeredimage",
                   "file='img/bkmask.png'corner='30,30,30,30'"},
        WindowCase{skins::QueloraplaySkinZip, "wait.xml", "1200,800", "", "layeredimage",
                   "file='img/bkmask.png'corner='20,20,20,20'"},
        WindowCase{skins::QueloraplaySkinZip, "viewpath.xml", "1200,800", "", "layeredimage",
                   "file='img/bkmask.png'corner='20,20,20,20'"},
        WindowCase{skins::QueloraplaySkinZip, "viewimg.xml", "700,560", "0,0,0,30", "sizebox", "4,4,4,4"},
        WindowCase{skins::QueloraplaySkinZip, "viewimg.xml", "700,560", "0,0,0,30", "mininfo", "700,560"},
        WindowCase{skins::QueloraplaySkinZip, "viewimg.xml", "700,560", "0,0,0,30", "maxinfo", "1920,1040"},
        WindowCase{skins::QueloraplaySkinZip, "login.xml", "1200,800", "", "layeredimage",
                   "file='img/bkmask.png'corner='20,20,20,20'"},
        WindowCase{skins::QueloraplaySkinZip, "logout.xml", "1200,800", "", "layeredimage",
                   "file='img/bkmask.png'corner='20,20,20,20'"},
        WindowCase{skins::QueloraplaySkinZip, "setpsd.xml", "1200,800", "", "layeredimage",
                   "file='img/bkmask.png'corner='20,20,20,20'"},
        WindowCase{skins::QueloraplaySkinZip, "selpath.xml", "1200,800", "", "layeredimage",
                   "file='img/bkmask.png'corner='20,20,20,20'"},
        WindowCase{skins::QueloraplaySkinZip, "selpluginpath.xml", "1200,800", "", "layeredimage",
                   "file='img/bkmask.png'corner='20,20,20,20'"},
        WindowCase{skins::QueloraplaySkinZip, "pay.xml", "511,337", "0,0,0,59", "layeredimage", "img/bkmask.png"},
        WindowCase{skins::QueloraplaySkinZip, "PopupWebWnd.xml", "947,633", "0,0,0,36", "layered", "true"},
        WindowCase{skins::UpdateSkinZip, "MainWnd.xml", "400,250", "0,0,0,35", "", ""},
        WindowCase{skins::UninstallSkinZip, "main.xml", "546,355", "0,0,0,86", "", ""}),
    [](const auto& info) {
        // The index keeps the test names unique, which GoogleTest demands. File names alone would
        // clash: viewimg.xml takes rows 4, 5 and 6, and main.xml takes rows 0 and 15.
        std::string n = std::string(info.param.layout) + "_" + std::to_string(info.index);
        // Parameter names may hold only letters, digits and underscores, so "main.xml_0" becomes
        // "main_xml_0". The cast matters because isalnum is undefined for negative values, which a
        // plain char can have.
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// One row holds all the names for one layout. Both parameterized tests below run on each row, so a
// layout added to the table gets the presence check and the uniqueness check together.
struct NamesCase {
    std::string_view (*zip)();
    const char* layout;
    std::vector<std::string> names;
};

// Only the layout name is printed, since the name list of main.xml would bury the failure message.
void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.layout; }

class LayoutNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(LayoutNames, HoldsEveryControlTheCodeLooksUp) {
    const auto& c = GetParam();
    auto root = Layout(c.zip(), c.layout);
    ASSERT_TRUE(root);
    // EXPECT keeps the loop going, so one run lists all the missing names of a layout. Finding a
    // name says nothing about the control's kind or place in the tree; the tests further down
    // check those for selected controls.
    for (const auto& name : c.names) EXPECT_TRUE(skintest::FindByName(*root, name)) << c.layout << ": " << name;
}

TEST_P(LayoutNames, NamesEachControlOnce) {
    // A lookup by name finds the first control; a second one of the same
    // name would never be reached.
    auto root = Layout(GetParam().zip(), GetParam().layout);
    ASSERT_TRUE(root);
    // The set lives for one layout only. Names such as close_btn may return in other layouts,
    // because each lookup starts from the root of one tree.
    std::set<std::string> seen;
    for (const Element* e : skintest::AllElements(*root)) {
        std::string name = e->Attr("name");
        // Unnamed elements are skipped, or the second of them would count as a repeat of the empty
        // name. Font and Default elements are left out too, so their name attributes neither clash
        // with each other nor with a control.
        if (!name.empty() && e->tag != "Font" && e->tag != "Default") {
            // insert returns false in second when the name was already in the set. A name used
            // three times is therefore reported twice, once for each repeat.
            EXPECT_TRUE(seen.insert(name).second) << GetParam().layout << ": " << name << " twice";
        }
    }
}

// A control that is renamed in a layout has to be renamed here as well. Several of these names are
// also used by the structure tests below, which look the controls up again to check their kind,
// parent or attributes.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutNames,
    ::testing::Values(
        NamesCase{skins::QueloraplaySkinZip,
                  "main.xml",
                  {"maintable", "root", "version_lab", "expand_version_lab", "switch_gamelable_btn", "search_key",
                   "search_game_btn", "all_apps_btn", "all_game_btn_exp", "all_game_btn", "all_app_btn", "add_my_game",
                   "add_btn", "close_btn", "min_btn", "service_btn", "respbug_btn", "user_btn", "expand_user_btn",
                   "user_menu", "username", "usermenu_setpsd", "usermenu_logout", "small_nav_layout",
                   "expand_nav_layout", "mygamelist", "mygamelist_expand", "all_game_tilelayout", "all_game_lable",
                   "mysvr_ads_btn", "mysvr_btn", "search_fail", "call_server", "jiasuqi_list", "flush_jiasuqi_btn",
                   "game_pic", "game_name_lab", "notice_opt", "bbs_enter_btn", "articles_btn", "plugin_helper",
                   "game_ads_btn", "golink_block", "golink_1", "golink_2", "golink_3", "golink_btn_1",
                   "golink_btn_2", "golink_btn_3", "game_opt", "plugin_opt", "local_plugin_opt",
                   "game_child_page_tab", "game_category_list", "plugin_category_list", "game_list", "plugin_list",
                   "game_download_sort", "plugin_download_sort", "search_game_key", "search_lable_game_btn",
                   "flush_game_btn", "search_plugin_key", "search_plugin_btn", "flush_plugin_btn",
                   "search_localplugin_key", "search_localplugin_btn", "flush_localplugin_btn",
                   "localplugin_gamepath_edit", "localplugin_choose_game_btn", "local_plugin_checkall_btn",
                   "local_plugin_delete_sel_btn", "check_all_btn", "plugin_all_update_btn", "localplugin_list",
                   "game_list_menu", "open_dldir_gamelistmenu", "open_insdir_gamelistmenu", "unins_gamelistmenu",
                   "localplugin_list_menu", "reinstall_localpluginlistmenu", "uninstall_localpluginlistmenu"}},
        NamesCase{skins::QueloraplaySkinZip,
                  "msgbox.xml",
                  {"close_btn", "msgbox_title", "msgbox_text", "msgbox_cancel", "msgbox_ok"}},
        NamesCase{skins::QueloraplaySkinZip, "wait.xml", {"wait_gif"}},
        NamesCase{skins::QueloraplaySkinZip,
                  "viewpath.xml",
                  {"close_btn", "download_path_edit", "open_download_btn", "install_path_edit", "open_install_btn",
                   "unstall_btn", "unstalled_btn", "close2_btn"}},
        NamesCase{skins::QueloraplaySkinZip, "viewimg.xml", {"close_btn", "imgview"}},
        NamesCase{skins::QueloraplaySkinZip,
                  "login.xml",
                  {"close_btn", "child_page", "area_code_0", "mobile_code_0", "pwd_code_0", "go_verify_btn",
                   "area_code_1", "mobile_code_1", "verify_code", "send_verify_btn", "go_pwd_btn", "pwd1_code",
                   "pwd2_code", "go_close_btn", "login_btn", "msg_lab"}},
        NamesCase{skins::QueloraplaySkinZip, "logout.xml", {"close_btn", "cancel_logout", "ok_logout"}},
        NamesCase{skins::QueloraplaySkinZip, "setpsd.xml", {"close_btn", "pwd1_code", "pwd2_code", "ok_btn", "msg_lab"}},
        NamesCase{skins::QueloraplaySkinZip,
                  "pay.xml",
                  {"close_btn", "paytype_lab", "paycode_frame", "paycode_ctl", "wait_gif", "wait_flush", "price_lab",
                   "zfbpay_btn", "wechatpay_btn", "payprotocol_btn", "msg_pay"}},
        NamesCase{skins::QueloraplaySkinZip, "PopupWebWnd.xml", {"title_lab", "close_btn", "WebVerUI", "page_msg_lab"}},
        NamesCase{skins::QueloraplaySkinZip,
                  "selpath.xml",
                  {"close_btn", "download_path_edit", "choose_download_btn", "install_path_edit", "choose_install_btn",
                   "ok_btn", "go_help_btn"}},
        NamesCase{skins::QueloraplaySkinZip,
                  "selpluginpath.xml",
                  {"close_btn", "download_path_edit", "choose_download_btn", "ok_btn", "go_help_btn"}},
        NamesCase{skins::UpdateSkinZip,
                  "MainWnd.xml",
                  {"close_btn", "update_content_edit", "pro_bk_lab", "tip_lab"}},
        NamesCase{skins::UninstallSkinZip,
                  "main.xml",
                  {"min_btn", "close_btn", "logo_version", "tabpage", "immediate_uninstall_btn",
                   "immediate_stilluse_btn", "pro_unins_lab", "unins_percent_lab", "immediate_ubinstallfinish_btn"}}),
    [](const auto& info) {
        std::string n = std::string(info.param.layout) + "_" + std::to_string(info.index);
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// The element kind of a control decides its class: the program's own
// controls come from their element names through the builder callback, and
// the handlers cast by class.
TEST(Layout, ControlsHaveTheKindsTheirHandlersUse) {
    // The tag is compared as exact text, so even a related element kind in its place fails the
    // test.
    struct Kind {
        std::string_view (*zip)();
        const char* layout;
        const char* name;
        const char* tag;
    };
    const Kind kinds[] = {
        {skins::QueloraplaySkinZip, "main.xml", "small_nav_layout", "ContainerEx"},
        {skins::QueloraplaySkinZip, "main.xml", "expand_nav_layout", "ContainerEx"},
        {skins::QueloraplaySkinZip, "main.xml", "maintable", "TabLayout"},
        {skins::QueloraplaySkinZip, "main.xml", "game_child_page_tab", "TabLayout"},
        {skins::QueloraplaySkinZip, "main.xml", "all_game_tilelayout", "TileLayout"},
        {skins::QueloraplaySkinZip, "main.xml", "game_list", "List"},
        {skins::QueloraplaySkinZip, "main.xml", "plugin_list", "List"},
        {skins::QueloraplaySkinZip, "main.xml", "localplugin_list", "List"},
        {skins::QueloraplaySkinZip, "main.xml", "game_download_sort", "Combo"},
        {skins::QueloraplaySkinZip, "main.xml", "plugin_download_sort", "Combo"},
        {skins::QueloraplaySkinZip, "main.xml", "local_plugin_checkall_btn", "Option"},
        {skins::QueloraplaySkinZip, "main.xml", "search_key", "RichEdit"},
        {skins::QueloraplaySkinZip, "main.xml", "localplugin_gamepath_edit", "RichEdit"},
        {skins::QueloraplaySkinZip, "wait.xml", "wait_gif", "ApngAnim"},
        {skins::QueloraplaySkinZip, "viewimg.xml", "imgview", "ImageButton"},
        {skins::QueloraplaySkinZip, "viewpath.xml", "download_path_edit", "RichEdit"},
        {skins::QueloraplaySkinZip, "login.xml", "child_page", "TabLayout"},
        {skins::QueloraplaySkinZip, "login.xml", "pwd_code_0", "RichEdit"},
        {skins::QueloraplaySkinZip, "setpsd.xml", "pwd1_code", "RichEdit"},
        {skins::QueloraplaySkinZip, "pay.xml", "wait_gif", "ApngAnim"},
        {skins::QueloraplaySkinZip, "pay.xml", "zfbpay_btn", "Option"},
        {skins::QueloraplaySkinZip, "pay.xml", "wechatpay_btn", "Option"},
        {skins::UninstallSkinZip, "main.xml", "tabpage", "TabLayout"},
    };
    for (const auto& k : kinds) {
        // Each row parses its layout again, so main.xml is parsed thirteen times here although its
        // archive is unzipped once. The element found below belongs to this tree and must not
        // outlive the loop pass.
        auto root = Layout(k.zip(), k.layout);
        ASSERT_TRUE(root) << k.layout;
        const Element* e = skintest::FindByName(*root, k.name);
        // A missing control ends the whole test, because the next line reads its tag. A wrong tag
        // is only noted, and the remaining rows are still checked.
        ASSERT_TRUE(e) << k.name;
        EXPECT_EQ(e->tag, k.tag) << k.layout << ": " << k.name;
    }
}

// Tab pages are addressed by position, so the order of the children is what counts. Page 0 of
// maintable is recognised by its own name, the other pages by a control that must lie inside them.
TEST(Layout, TabLayoutsHaveTheirPagesInOrder) {
    auto main = Layout(skins::QueloraplaySkinZip(), "main.xml");
    ASSERT_TRUE(main);
    const Element* maintable = skintest::FindByName(*main, "maintable");
    ASSERT_TRUE(maintable);
    // The count is asserted before the pages are indexed, since reading children[2] of a shorter
    // vector would be undefined. It also catches a fourth page.
    ASSERT_EQ(maintable->children.size(), 3u);
    EXPECT_EQ(maintable->children[0]->Attr("name"), "root") << "page 0 is the game page";
    EXPECT_TRUE(skintest::FindByName(*maintable->children[1], "all_game_tilelayout")) << "page 1 is the library";
    EXPECT_TRUE(skintest::FindByName(*maintable->children[2], "jiasuqi_list")) << "page 2 is the applications";
    // The attribute counts from zero and is compared as text: "1" selects children[1], the page
    // that holds all_game_tilelayout. If the pages were reordered, this number would have to
    // follow.
    EXPECT_EQ(maintable->Attr("selectedid"), "1") << "the library shows first";

    const Element* child = skintest::FindByName(*main, "game_child_page_tab");
    ASSERT_TRUE(child);
    ASSERT_EQ(child->children.size(), 3u);
    // Each search starts at one page, not at the window, so a list that moved to a neighbouring
    // page fails even though the window still contains it.
    EXPECT_TRUE(skintest::FindByName(*child->children[0], "game_list"));
    EXPECT_TRUE(skintest::FindByName(*child->children[1], "plugin_list"));
    EXPECT_TRUE(skintest::FindByName(*child->children[2], "localplugin_list"));

    // This is the uninstall program's own main.xml. Its pages follow the course of the removal:
    // the button that starts it, the progress bar, then the button that ends it.
    auto uninstall = Layout(skins::UninstallSkinZip(), "main.xml");
    ASSERT_TRUE(uninstall);
    const Element* tabpage = skintest::FindByName(*uninstall, "tabpage");
    ASSERT_TRUE(tabpage);
    ASSERT_EQ(tabpage->children.size(), 3u);
    EXPECT_TRUE(skintest::FindByName(*tabpage->children[0], "immediate_uninstall_btn"));
    EXPECT_TRUE(skintest::FindByName(*tabpage->children[1], "pro_unins_lab"));
    EXPECT_TRUE(skintest::FindByName(*tabpage->children[2], "immediate_ubinstallfinish_btn"));
}

TEST(Layout, LoginPagesHoldTheirFieldsAndTheCodeFieldItsButton) {
    auto login = Layout(skins::QueloraplaySkinZip(), "login.xml");
    ASSERT_TRUE(login);
    const Element* pages = skintest::FindByName(*login, "child_page");
    ASSERT_TRUE(pages);
    // The three pages are sign-in by password, sign-in by verification code and choosing a new
    // password, in that order. The suffixes _0 and _1 match the page index, which keeps the phone
    // fields of the first two pages apart in lookups by name.
    ASSERT_EQ(pages->children.size(), 3u);
    for (const char* name : {"area_code_0", "mobile_code_0", "pwd_code_0", "go_verify_btn"})
        EXPECT_TRUE(skintest::FindByName(*pages->children[0], name)) << name;
    for (const char* name : {"area_code_1", "mobile_code_1", "verify_code", "go_pwd_btn"})
        EXPECT_TRUE(skintest::FindByName(*pages->children[1], name)) << name;
    for (const char* name : {"pwd1_code", "pwd2_code", "go_close_btn"})
        EXPECT_TRUE(skintest::FindByName(*pages->children[2], name)) << name;
    const Element* send = skintest::FindByName(*login, "send_verify_btn");
    ASSERT_TRUE(send);
    // The button has to be a direct child of the input field itself, not merely on the same page.
    // The pointers are compared, so both lookups must run on the same tree.
    EXPECT_EQ(send->parent, skintest::FindByName(*login, "verify_code"));
    for (const char* name : {"pwd_code_0", "pwd1_code", "pwd2_code"})
        EXPECT_EQ(skintest::FindByName(*login, name)->Attr("password"), "true") << name;
    EXPECT_EQ(skintest::FindByName(*login, "area_code_0")->Attr("maxchar"), "5");
    EXPECT_EQ(skintest::FindByName(*login, "mobile_code_0")->Attr("maxchar"), "11");
}

// The code picture, the waiting animation and the refresh control lie on top of each other, and
// which one is seen depends on visibility. The positions are compared as raw text, without
// NoSpaces, so they must be written identically in the layout.
TEST(Layout, PaymentCodeWaitAndRefreshShareOneSquare) {
    auto pay = Layout(skins::QueloraplaySkinZip(), "pay.xml");
    ASSERT_TRUE(pay);
    std::string square = skintest::FindByName(*pay, "paycode_ctl")->Attr("pos");
    EXPECT_EQ(skintest::FindByName(*pay, "wait_gif")->Attr("pos"), square);
    EXPECT_EQ(skintest::FindByName(*pay, "wait_flush")->Attr("pos"), square);
    // The refresh control starts hidden, or it would share the square with the animation as soon
    // as the window opens.
    EXPECT_EQ(skintest::FindByName(*pay, "wait_flush")->Attr("visible"), "false");
    EXPECT_EQ(skintest::FindByName(*pay, "zfbpay_btn")->Attr("selected"), "true");
    // The two payment options are compared with each other rather than with a fixed group name.
    // Being in one group makes them exclude each other, and the line above fixes which one starts
    // selected.
    EXPECT_EQ(skintest::FindByName(*pay, "zfbpay_btn")->Attr("group"), skintest::FindByName(*pay, "wechatpay_btn")->Attr("group"));
}

// The focus rule keeps a menu open while the focus is on one of its direct
// children, and ShowMenuAt places a menu by its fixed size.
TEST(Layout, MenuEntriesAreDirectChildrenOfAMenuWithAFixedSize) {
    auto main = Layout(skins::QueloraplaySkinZip(), "main.xml");
    ASSERT_TRUE(main);
    // Each pair is a menu and the entries it must hold. An additional entry in a layout does not
    // fail the test; a listed entry that is missing or nested deeper does.
    const std::pair<const char*, std::vector<const char*>> menus[] = {
        {"user_menu", {"usermenu_setpsd", "usermenu_logout"}},
        {"game_list_menu", {"open_dldir_gamelistmenu", "open_insdir_gamelistmenu", "unins_gamelistmenu"}},
        {"localplugin_list_menu", {"reinstall_localpluginlistmenu", "uninstall_localpluginlistmenu"}},
    };
    for (const auto& [menu, entries] : menus) {
        const Element* m = skintest::FindByName(*main, menu);
        ASSERT_TRUE(m) << menu;
        EXPECT_EQ(m->Attr("visible"), "false") << menu << " is hidden until shown";
        // atoi gives 0 for empty or non-numeric text, so a menu without a fixed width or height
        // fails just like one with an explicit 0.
        EXPECT_GT(atoi(m->Attr("width").c_str()), 0) << menu;
        EXPECT_GT(atoi(m->Attr("height").c_str()), 0) << menu;
        for (const char* entry : entries) {
            // The search covers the whole window, not just the menu. An entry that sits elsewhere
            // is thus found and fails at the parent check with a fitting message, rather than
            // being reported as missing.
            const Element* e = skintest::FindByName(*main, entry);
            ASSERT_TRUE(e) << entry;
            EXPECT_EQ(e->parent, m) << entry << " must sit directly in " << menu;
        }
    }
}

// The progress arithmetic of both small programs reads the fixed width of the
// bar's parent layout.
TEST(Layout, ProgressBarsSitInLayoutsOfTheirFixedWidth) {
    // Widths are kept as text and compared exactly with the attributes, so a changed bar width in
    // a layout must be matched here.
    struct Bar {
        std::string_view (*zip)();
        const char* layout;
        const char* name;
        const char* parentWidth;
        const char* startWidth;
    };
    // The update bar starts at 1 of 350 and the uninstall bar at 30 of 411, so both begin as a
    // narrow strip that is not zero wide.
    for (const Bar& b : {Bar{skins::UpdateSkinZip, "MainWnd.xml", "pro_bk_lab", "350", "1"},
                         Bar{skins::UninstallSkinZip, "main.xml", "pro_unins_lab", "411", "30"}}) {
        auto root = Layout(b.zip(), b.layout);
        ASSERT_TRUE(root);
        const Element* bar = skintest::FindByName(*root, b.name);
        // The parent is tested along with the bar because the checks below read the parent's tag
        // and width. A bar at the root of a layout would have none.
        ASSERT_TRUE(bar && bar->parent);
        EXPECT_EQ(bar->parent->tag, "HorizontalLayout") << b.name;
        EXPECT_EQ(bar->parent->Attr("width"), b.parentWidth) << b.name;
        EXPECT_EQ(bar->Attr("width"), b.startWidth) << b.name;
    }
}

// Controls that the start-up shows or hides later start in the state the
// code expects of a fresh layout.
TEST(Layout, MainWindowStartsInItsLoadState) {
    auto main = Layout(skins::QueloraplaySkinZip(), "main.xml");
    ASSERT_TRUE(main);
    struct State {
        const char* name;
        const char* attr;
        const char* value;
    };
    // Each row fixes one attribute, so a control with several expected values appears several
    // times, as all_game_tilelayout does with its item size and both gaps. Every value must be
    // written out in the layout: a default that merely has the same effect does not match.
    for (const State& s : {State{"expand_nav_layout", "visible", "false"}, State{"all_game_lable", "visible", "false"},
                           State{"search_fail", "visible", "false"}, State{"golink_block", "visible", "false"},
                           State{"search_key", "enabled", "false"}, State{"search_game_btn", "enabled", "false"},
                           State{"localplugin_gamepath_edit", "enabled", "false"},
                           State{"all_game_tilelayout", "itemsize", "139,253"},
                           State{"all_game_tilelayout", "childpadding", "39"},
                           State{"all_game_tilelayout", "childvpadding", "32"},
                           State{"all_game_lable", "childpadding", "8"}, State{"jiasuqi_list", "childpadding", "15"},
                           State{"mygamelist", "childpadding", "8"}, State{"mygamelist", "inset", "0,14,0,14"},
                           State{"mygamelist_expand", "childpadding", "8"},
                           State{"game_category_list", "width", "100"}, State{"plugin_category_list", "width", "100"},
                           State{"golink_block", "width", "213"}, State{"golink_block", "height", "152"}}) {
        const Element* e = skintest::FindByName(*main, s.name);
        ASSERT_TRUE(e) << s.name;
        // Blanks are dropped from the layout's side only, so an inset written "0, 14, 0, 14"
        // matches "0,14,0,14".
        EXPECT_EQ(NoSpaces(e->Attr(s.attr)), s.value) << s.name << " " << s.attr;
    }
    const Element* tiles = skintest::FindByName(*main, "all_game_tilelayout");
    // Unlike the rows above, this accepts a missing attribute as well as "true"; only an explicit
    // "false" fails.
    EXPECT_NE(tiles->Attr("visible"), "false") << "the tiles show at load";
    // The add buttons are the only entries of the two game lists at load.
    for (const auto& [list, add] : {std::pair{"mygamelist", "add_btn"}, std::pair{"mygamelist_expand", "add_my_game"}}) {
        const Element* l = skintest::FindByName(*main, list);
        // Asserting exactly one child rules out leftover sample entries in the layout and makes
        // reading children[0] valid.
        ASSERT_EQ(l->children.size(), 1u) << list;
        EXPECT_EQ(l->children[0]->Attr("name"), add);
    }
}

} // namespace
