// The two folder windows as real windows under Xvfb, with the system's file
// choosers answered the way a person answers them (a folder or a file picked
// in the chooser, or the chooser cancelled).
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "InstallTestSupport.h"
#include "install/FileChooser.h"
#include "install/SetPathWnd.h"
#include "install/SetPluginPathWnd.h"
#include "skins/SkinZip.h"
#include "support/PeBuilder.h"
#include "ui/UiTestSupport.h"
#include "uikit/Control.h"
#include "uikit/Edit.h"
#include "uikit/Label.h"

namespace installtest {
namespace {

constexpr uint32_t kDialogStyle = 0x16C00000;

std::wstring W(const std::string& s) { return platform::FromUtf8(s); }

// The shown top-level window titled as given (nullptr: any shown window
// that has an owner, such as a message box).
GtkWidget* ShownWindow(const char* title) {
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        GtkWindow* w = GTK_WINDOW(l->data);
        if (!gtk_widget_get_visible(GTK_WIDGET(w))) continue;
        const char* t = gtk_window_get_title(w);
        if (title ? (t && std::string(t) == title) : gtk_window_get_transient_for(w) != nullptr) found = GTK_WIDGET(w);
    }
    g_list_free(all);
    return found;
}

void SaveShot(GtkWidget* window, const std::string& name) {
    EXPECT_TRUE(uitest::PumpUntilDrawn(window));  // what changed last is drawn first
    std::string dir = std::string(QUELORA_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(dir);
    GdkWindow* gw = gtk_widget_get_window(window);
    if (GdkPixbuf* pb = gdk_pixbuf_get_from_window(gw, 0, 0, gdk_window_get_width(gw), gdk_window_get_height(gw))) {
        gdk_pixbuf_save(pb, (dir + "/" + name + ".png").c_str(), "png", nullptr, nullptr);
        g_object_unref(pb);
    }
}

// Answers the next chooser titled title: picks path, or cancels when path
// is empty. Runs from the main loop while the chooser runs its own.
void AnswerChooser(const std::string& title, const std::string& path, std::string* sawFilter = nullptr) {
    auto* poll = new std::function<gboolean()>;
    auto nextPick = std::make_shared<gint64>(0);
    *poll = [=]() -> gboolean {
        GtkWidget* dialog = ShownWindow(title.c_str());
        if (!dialog) return G_SOURCE_CONTINUE;
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        if (sawFilter) {
            GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
            *sawFilter = filter ? gtk_file_filter_get_name(filter) : "";
        }
        if (path.empty()) {
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
            return G_SOURCE_REMOVE;
        }
        // A person picks once the chooser shows the folder it opens in (it
        // loads it after it shows), and picks again when it did not take it.
        char* current = gtk_file_chooser_get_current_folder(chooser);
        const bool loaded = current != nullptr;
        g_free(current);
        if (!loaded) return G_SOURCE_CONTINUE;
        // OK once the chooser shows what was picked, as a person waits for it.
        char* shown = gtk_file_chooser_get_filename(chooser);
        const bool ready = shown && path == shown;
        g_free(shown);
        if (ready) {
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
            return G_SOURCE_REMOVE;
        }
        if (g_get_monotonic_time() >= *nextPick) {
            // A folder chooser accepts the folder it shows; a file is selected.
            if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER)
                gtk_file_chooser_set_current_folder(chooser, path.c_str());
            else
                gtk_file_chooser_set_filename(chooser, path.c_str());
            *nextPick = g_get_monotonic_time() + G_USEC_PER_SEC;
        }
        return G_SOURCE_CONTINUE;
    };
    g_timeout_add_full(G_PRIORITY_DEFAULT, 50, [](gpointer p) { return (*static_cast<std::function<gboolean()>*>(p))(); },
                       poll, [](gpointer p) { delete static_cast<std::function<gboolean()>*>(p); });
}

// Records the folder the next chooser titled title shows once it has
// loaded the expected one ("" when it shows none, such as the recently used
// files, by the time a person would have given up), and cancels it.
void RecordOpenedFolder(const std::string& title, const std::string& expected, std::string* opened,
                        const std::string& shot = "") {
    *opened = "(not shown)";
    const gint64 giveUp = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    auto* poll = new std::function<gboolean()>([=]() -> gboolean {
        GtkWidget* dialog = ShownWindow(title.c_str());
        if (!dialog) return G_SOURCE_CONTINUE;
        // The chooser loads the folder it is given after it shows.
        char* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
        *opened = folder ? folder : "";
        g_free(folder);
        if (*opened != expected && g_get_monotonic_time() < giveUp) return G_SOURCE_CONTINUE;
        if (!shot.empty()) SaveShot(dialog, shot);
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        return G_SOURCE_REMOVE;
    });
    g_timeout_add_full(G_PRIORITY_DEFAULT, 50, [](gpointer p) { return (*static_cast<std::function<gboolean()>*>(p))(); },
                       poll, [](gpointer p) { delete static_cast<std::function<gboolean()>*>(p); });
}

template <class Wnd>
struct Shown : Wnd {
    template <class... A>
    explicit Shown(A&&... args) : Wnd(std::forward<A>(args)...) {
        this->Create(nullptr, L"Quelora", kDialogStyle);
        this->ShowWindow(true);
        EXPECT_TRUE(uitest::PumpUntil([this] { return gtk_widget_get_mapped(this->GetHWND()); }, 60000));
    }
    CControlUI* Find(const wchar_t* name) { return this->PaintManager().FindControl(name); }
    std::wstring Text(const wchar_t* name) { return Find(name)->GetText(); }
    void Type(const wchar_t* name, const std::wstring& text) {
        static_cast<CEditUI*>(Find(name)->GetInterface(L"Edit"))->OnUserTextChanged(text);
    }
    void ClickOn(const wchar_t* name) {
        this->PaintManager().UpdateLayout();
        const UiRect& r = Find(name)->GetPos();
        this->PaintManager().Click(UiPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
};

class FolderWindowsTest : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        // The chooser keeps its settings in memory, not in the desktop's store.
        settings.emplace("GSETTINGS_BACKEND", "memory");
        if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
        std::string_view zip = skins::QueloraplaySkinZip();
        ASSERT_TRUE(CPaintManagerUI::SetResourceZip(zip.data(), zip.size()));
    }
    std::optional<testsupport::ScopedEnv> settings;
};

TEST_F(FolderWindowsTest, FolderChoicesGetTheItemsFolderName) {
    std::filesystem::create_directories(tmp / "Games");
    std::filesystem::create_directories(tmp / "E");
    std::wstring download = L"/old/download/", install = L"/old/install/";
    Shown<CSetPathWnd> w(1, &download, &install, L"Foo");
    EXPECT_EQ(w.Text(L"download_path_edit"), L"/old/download/");
    EXPECT_EQ(static_cast<CEditUI*>(w.Find(L"install_path_edit")->GetInterface(L"Edit"))->GetTipValue(),
              L"请选择游戏安装路径");

    AnswerChooser("选择下载路径", tmp / "Games");
    w.ClickOn(L"choose_download_btn");
    EXPECT_EQ(w.Text(L"download_path_edit"), W(tmp / "Games/Foo/"));
    EXPECT_EQ(w.Text(L"install_path_edit"), W(tmp / "Games/Foo/"));
    EXPECT_EQ(w.Find(L"install_path_edit")->GetToolTip(), W(tmp / "Games/Foo/"));
    AnswerChooser("选择安装路径", tmp / "E");
    w.ClickOn(L"choose_install_btn");
    EXPECT_EQ(w.Text(L"install_path_edit"), W(tmp / "E/Foo/"));
    EXPECT_EQ(w.Text(L"download_path_edit"), W(tmp / "Games/Foo/"));
    AnswerChooser("选择安装路径", "");  // cancelled: nothing changes
    w.ClickOn(L"choose_install_btn");
    EXPECT_EQ(w.Text(L"install_path_edit"), W(tmp / "E/Foo/"));
    SaveShot(w.GetHWND(), "setpath-window");
    EXPECT_EQ(download, L"/old/download/") << "nothing is handed back before ok_btn";

    w.ClickOn(L"ok_btn");
    EXPECT_EQ(w.GetCloseCode(), 1);
    EXPECT_EQ(download, W(tmp / "Games/Foo/"));
    EXPECT_EQ(install, W(tmp / "E/Foo/"));

    // Without a folder name the choice only gets its "/"; an empty download
    // edit takes the install folder too. Both edits empty: 1 and two empty strings.
    Shown<CSetPathWnd> bare(1, &download, &install, L"");
    bare.Type(L"download_path_edit", L"");
    AnswerChooser("选择安装路径", tmp / "E");
    bare.ClickOn(L"choose_install_btn");
    EXPECT_EQ(bare.Text(L"install_path_edit"), W(tmp / "E/"));
    EXPECT_EQ(bare.Text(L"download_path_edit"), W(tmp / "E/"));
    bare.Type(L"download_path_edit", L"");
    bare.Type(L"install_path_edit", L"");
    bare.ClickOn(L"ok_btn");
    EXPECT_EQ(bare.GetCloseCode(), 1);
    EXPECT_EQ(download, L"");
    EXPECT_EQ(install, L"");

    std::wstring kept = L"/kept/";
    Shown<CSetPathWnd> closed(1, &kept, &kept, L"Foo");
    closed.SetHelpTitle(L"安装帮助");
    closed.ClickOn(L"close_btn");
    EXPECT_EQ(closed.GetCloseCode(), 0);
    EXPECT_EQ(kept, L"/kept/");
}

TEST_F(FolderWindowsTest, TheGameExecutableGivesTheAddOnsFolder) {
    const std::string game = tmp / "prefix/drive_c/Games/World of Warcraft/_retail_";
    testsupport::WriteFile(game + "/WoW.EXE", testsupport::PeBuilder().Build());
    std::filesystem::create_directories(game + "/interface/AddOns");
    std::wstring download, install, exe = L"/before/Wow.exe";
    Shown<CSetPluginPathWnd> w(2, &download, &install, &exe, L"");
    w.SetHelpTitle(L"如何找到魔兽世界？");
    EXPECT_EQ(w.Text(L"download_path_edit"), L"/before/Wow.exe");

    std::string filter;
    AnswerChooser("请选择魔兽世界的可执行程序(wow.exe或者winterspringlauncher.exe或者wowclassic.exe)",
                  game + "/WoW.EXE", &filter);
    w.ClickOn(L"choose_download_btn");
    EXPECT_EQ(filter, "魔兽世界可执行程序(*.exe)");
    EXPECT_EQ(w.Text(L"download_path_edit"), W(game + "/WoW.EXE"));
    SaveShot(w.GetHWND(), "setpluginpath-window");
    w.ClickOn(L"ok_btn");
    EXPECT_EQ(w.GetCloseCode(), 1);
    EXPECT_EQ(install, W(game + "/interface/AddOns"));
    EXPECT_EQ(download, install);
    EXPECT_EQ(exe, W(game + "/WoW.EXE"));  // the capitals stay
}

TEST_F(FolderWindowsTest, UnusablePathsAreRefusedAndTheWindowStays) {
    std::filesystem::create_directories(tmp / "Tools");
    std::wstring download = L"d", install = L"i", exe = L"e";
    Shown<CSetPluginPathWnd> w(2, &download, &install, &exe, L"");
    for (const std::string& path : {std::string("Games/WoW.exe"), tmp / "Games/wow", tmp / "Tools/Launcher.exe",
                                    std::string()}) {
        SCOPED_TRACE(path);
        w.Type(L"download_path_edit", W(path));
        bool boxShown = false;
        auto* closeBox = new std::function<gboolean()>([&]() -> gboolean {
            GtkWidget* box = ShownWindow(nullptr);
            if (!box) return G_SOURCE_CONTINUE;
            boxShown = true;
            if (path == "Games/WoW.exe") SaveShot(box, "setpluginpath-refused");
            gtk_window_close(GTK_WINDOW(box));
            return G_SOURCE_REMOVE;
        });
        g_timeout_add_full(G_PRIORITY_DEFAULT, 50,
                           [](gpointer p) { return (*static_cast<std::function<gboolean()>*>(p))(); }, closeBox,
                           [](gpointer p) { delete static_cast<std::function<gboolean()>*>(p); });
        w.ClickOn(L"ok_btn");
        EXPECT_TRUE(boxShown);
        EXPECT_FALSE(w.IsClosed());
        EXPECT_EQ(exe, L"e");
    }
}

TEST_F(FolderWindowsTest, ChoosersOpenInDriveCOrWhereTheLastChoiceWas) {
    const std::string driveC = tmp / "no-prefix/drive_c";
    std::filesystem::create_directories(driveC + "/Games/E");
    testsupport::WriteFile(driveC + "/Games/WoW.exe", testsupport::PeBuilder().Build());
    const wchar_t* const kTitle = L"请选择魔兽世界的可执行程序";
    const std::string title = platform::ToUtf8(kTitle);
    std::string opened;
    RecordOpenedFolder(title, driveC, &opened, "exe-chooser-drive-c");
    EXPECT_EQ(install::ChooseExecutable(nullptr, kTitle, L"程序(*.exe)"), L"");
    EXPECT_EQ(opened, driveC);

    // A program chosen: the next chooser opens in its folder.
    AnswerChooser(title, driveC + "/Games/WoW.exe");
    ASSERT_EQ(install::ChooseExecutable(nullptr, kTitle, L"程序(*.exe)"), W(driveC + "/Games/WoW.exe"));
    RecordOpenedFolder("选择下载路径", driveC + "/Games", &opened);
    install::ChooseFolder(nullptr, L"选择下载路径");
    EXPECT_EQ(opened, driveC + "/Games");
    // A folder chosen: the next one opens in it; a cancel forgets nothing.
    AnswerChooser("选择安装路径", driveC + "/Games/E");
    ASSERT_EQ(install::ChooseFolder(nullptr, L"选择安装路径"), W(driveC + "/Games/E"));
    for (int i = 0; i < 2; ++i) {
        RecordOpenedFolder(title, driveC + "/Games/E", &opened);
        install::ChooseExecutable(nullptr, kTitle, L"程序(*.exe)");
        EXPECT_EQ(opened, driveC + "/Games/E");
    }

    // That folder gone, and no prefix: the home folder.
    std::filesystem::remove_all(tmp / "no-prefix");
    testsupport::ScopedEnv home("HOME", tmp.path());
    RecordOpenedFolder(title, tmp.path(), &opened);
    install::ChooseExecutable(nullptr, kTitle, L"程序(*.exe)");
    EXPECT_EQ(opened, tmp.path());
}

// The keyboard as a person meets it: the window opens with the caret in the
// path's edit, Tab goes on to its "浏览" and down the window, and the help
// link's ring goes round its words, whatever its title. The plugin
// window's example path is a Linux one.
TEST_F(FolderWindowsTest, TheKeyboardStartsAtThePathAndTheHelpLinkIsAsWideAsItsWords) {
    std::wstring download, install, exe;
    struct Case {
        std::unique_ptr<CPathChoiceWnd> window;
        const wchar_t* helpTitle;
        std::vector<std::wstring> stops;  // Tab by Tab, up to the help link
        bool examplePath;                 // the path's edit shows an example path
    };
    Case cases[2];
    cases[0] = {std::make_unique<CSetPluginPathWnd>(2, &download, &install, &exe, L""), L"",
                {L"choose_download_btn", L"ok_btn", L"go_help_btn"}, true};
    auto game = std::make_unique<CSetPathWnd>(1, &download, &install, L"Foo");
    game->SetHelpTitle(L"如何选择游戏的安装路径？");
    cases[1] = {std::move(game), L"如何选择游戏的安装路径？",
                {L"choose_download_btn", L"install_path_edit", L"choose_install_btn", L"ok_btn", L"go_help_btn"},
                false};
    for (Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.helpTitle));
        CPathChoiceWnd& w = *c.window;
        ASSERT_NE(w.Create(nullptr, L"Quelora", kDialogStyle), nullptr);
        w.ShowWindow(true);
        ASSERT_TRUE(uitest::PumpUntil([&] { return gtk_widget_get_mapped(w.GetHWND()); }));
        CPaintManagerUI& pm = w.PaintManager();
        ASSERT_NE(pm.GetFocus(), nullptr);
        EXPECT_EQ(pm.GetFocus()->GetName(), L"download_path_edit");
        if (c.examplePath) {
            const std::wstring example =
                static_cast<CEditUI*>(pm.FindControl(L"download_path_edit")->GetInterface(L"Edit"))->GetTipValue();
            EXPECT_EQ(example.substr(0, 6), L"/home/");
            EXPECT_EQ(example.find(L'\\'), std::wstring::npos);
        }

        std::vector<std::wstring> stops;
        while (stops.size() < c.stops.size()) {
            uitest::SendKey(w.GetHWND(), GDK_KEY_Tab);
            stops.push_back(pm.GetFocus() ? pm.GetFocus()->GetName() : L"(none)");
        }
        EXPECT_EQ(stops, c.stops);
        auto* help = static_cast<CLabelUI*>(pm.FindControl(L"go_help_btn")->GetInterface(L"Label"));
        ASSERT_EQ(pm.GetFocus(), help);
        EXPECT_LE(pm.FocusRingRect().Width(), help->CalcTextSize(0).cx + 8)
            << "the ring goes round the words, not the empty place beside them";
        EXPECT_EQ(help->GetFixedXY().cx + help->GetFixedWidth(), 406) << "at the right of its place, as laid out";
        SaveShot(w.GetHWND(), std::string("folder-window-keyboard-") + (*c.helpTitle ? "titled" : "plain"));
        w.Close(0);
    }
}

// A skin whose folder window lacks one of its edits still opens the window.
TEST_F(FolderWindowsTest, AFolderWindowWithoutOneOfItsEditsStillOpens) {
    const std::string_view skin = skins::QueloraplaySkinZip();
    testsupport::WriteFile(tmp / "skin.zip", std::string(skin));
    ASSERT_EQ(testsupport::Run("cd '" + tmp.path() + "' && unzip -q skin.zip -d skin && "
                               "sed -i 's/name=\"install_path_edit\"/name=\"gone\"/' skin/selpath.xml && "
                               "cd skin && zip -qrX ../lacking.zip ."),
              0);
    const std::string lacking = testsupport::ReadFile(tmp / "lacking.zip");
    ASSERT_TRUE(CPaintManagerUI::SetResourceZip(lacking.data(), lacking.size()));
    std::wstring download = L"/d/", install = L"/i/";
    {
        Shown<CSetPathWnd> w(1, &download, &install, L"Foo");
        EXPECT_EQ(w.Text(L"download_path_edit"), L"/d/");
        w.ClickOn(L"ok_btn");
        EXPECT_EQ(w.GetCloseCode(), 1);
    }
    EXPECT_EQ(download, L"/d/");
    EXPECT_EQ(install, L"");
    ASSERT_TRUE(CPaintManagerUI::SetResourceZip(skin.data(), skin.size()));
}

TEST_F(FolderWindowsTest, TheProgramFilterMatchesWithoutRegardToCase) {
    GtkFileFilter* filter = install::NewExeFilter(L"魔兽世界可执行程序(*.exe)");
    g_object_ref_sink(filter);
    for (const auto& [name, match] : {std::pair{"Wow.exe", true}, std::pair{"WOW.EXE", true},
                                      std::pair{"wowclassic.Exe", true}, std::pair{"wow.exe.txt", false},
                                      std::pair{"exe", false}, std::pair{".exe", false}}) {
        GtkFileFilterInfo info{};
        info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
        info.display_name = name;
        EXPECT_EQ(gtk_file_filter_filter(filter, &info), match) << name;
    }
    g_object_unref(filter);
}

} // namespace
} // namespace installtest
