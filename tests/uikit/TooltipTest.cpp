// Tooltips in a real window under Xvfb, with the pointer moved by the X
// server as a person moves the mouse: a tooltip belongs to the control under
// the pointer, so a page that changes under a resting pointer takes it away.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <gtk/gtk.h>

#include "KitTestSupport.h"
#include "uikit/Container.h"
#include "uikit/DialogBuilder.h"
#include "uikit/PaintManager.h"

namespace {

// Two pages: a button with a tooltip, and a label without one where the
// button was; a second button with a tooltip of its own beside the first;
// below them texts that are cut short (by an ellipsis, by the bottom of a
// wrapped block) and one that fits.
const char* const kLayout =
    "<Window size=\"400,200\"><Container bkcolor=\"#FF303030\">"
    "<TabLayout name=\"pages\" float=\"true\" pos=\"0,0,400,200\">"
    "<Container><Button name=\"tile\" float=\"true\" pos=\"40,40,200,120\" bkcolor=\"#FF2B59C3\""
    " tooltip=\"进入游戏列表\"/>"
    "<Button name=\"add\" float=\"true\" pos=\"220,40,380,120\" bkcolor=\"#FF3CB371\" tooltip=\"添加到我的游戏\"/>"
    "<Label name=\"cut\" float=\"true\" pos=\"40,130,160,150\" text=\"适配: 怀旧服 经典旧世 燃烧的远征\""
    " endellipsis=\"true\" textcolor=\"#FFFFFFFF\"/>"
    "<Label name=\"whole\" float=\"true\" pos=\"220,130,380,150\" text=\"适配: 正式服\" textcolor=\"#FFFFFFFF\"/>"
    "<Text name=\"desc\" float=\"true\" pos=\"40,155,380,175\" textcolor=\"#FFFFFFFF\""
    " text=\"一键安装常用插件、材质、字体与界面配置，并在每次启动游戏前检查它们的新版本\"/>"
    "</Container>"
    "<Container><Label float=\"true\" pos=\"40,40,200,120\" text=\"游戏列表\" textcolor=\"#FFFFFFFF\"/></Container>"
    "</TabLayout></Container></Window>";

class TooltipTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
        ASSERT_NE(wnd.Create(nullptr, L"Quelora"), nullptr);
        wnd.MoveWindow(100, 100);
        wnd.ShowWindow(true);
        ASSERT_TRUE(Until([&] { return gtk_widget_get_mapped(wnd.GetHWND()); }));
    }
    void TearDown() override {
        // The pointer leaves for the next test.
        Warp(UiPoint{-90, -90});
        wnd.Close(0);
    }

    static bool Until(const std::function<bool()>& done, int ms = 5000) {
        return kittest::PumpUntil(g_main_context_default(), done, ms);
    }
    // The X server moves the pointer to a point of the window.
    void Warp(UiPoint p) {
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(wnd.GetHWND()), &x, &y);
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
        gdk_device_warp(pointer, gdk_screen_get_default(), x + p.x, y + p.y);
        gdk_display_flush(gdk_display_get_default());
    }
    // The text of the tooltip on screen, "" when none shows.
    static std::string ShownTip() {
        std::string text;
        GList* all = gtk_window_list_toplevels();
        for (GList* l = all; l; l = l->next) {
            auto* w = GTK_WIDGET(l->data);
            if (std::string(G_OBJECT_TYPE_NAME(w)) != "GtkTooltipWindow" || !gtk_widget_get_visible(w)) continue;
            FindLabel(w, text);
        }
        g_list_free(all);
        return text;
    }
    // Where the tooltip on screen lies, in root coordinates.
    static GdkRectangle ShownTipRect() {
        GdkRectangle r{};
        GList* all = gtk_window_list_toplevels();
        for (GList* l = all; l; l = l->next) {
            auto* w = GTK_WIDGET(l->data);
            if (std::string(G_OBJECT_TYPE_NAME(w)) != "GtkTooltipWindow" || !gtk_widget_get_mapped(w)) continue;
            gdk_window_get_origin(gtk_widget_get_window(w), &r.x, &r.y);
            r.width = gtk_widget_get_allocated_width(w);
            r.height = gtk_widget_get_allocated_height(w);
        }
        g_list_free(all);
        return r;
    }
    static void FindLabel(GtkWidget* w, std::string& text) {
        if (GTK_IS_LABEL(w) && gtk_widget_get_visible(w)) text = gtk_label_get_text(GTK_LABEL(w));
        if (GTK_IS_CONTAINER(w))
            gtk_container_foreach(
                GTK_CONTAINER(w), [](GtkWidget* c, gpointer t) { FindLabel(c, *static_cast<std::string*>(t)); },
                &text);
    }
    CControlUI* Find(const wchar_t* name) { return wnd.m_pm.FindControl(name); }
    // The screen around the window, tooltip and all, for a person to look at.
    void SaveScreen(const char* name) {
        // Once the tooltip's window is on the screen and drawn.
        Until([] {
            bool mapped = false;
            GList* all = gtk_window_list_toplevels();
            for (GList* l = all; l; l = l->next)
                mapped |= std::string(G_OBJECT_TYPE_NAME(l->data)) == "GtkTooltipWindow" &&
                          gtk_widget_get_mapped(GTK_WIDGET(l->data));
            g_list_free(all);
            return mapped;
        });
        gdk_display_sync(gdk_display_get_default());
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(wnd.GetHWND()), &x, &y);
        GdkWindow* root = gdk_screen_get_root_window(gdk_screen_get_default());
        if (GdkPixbuf* pb = gdk_pixbuf_get_from_window(root, x, y, 400, 260)) {
            std::string path = QUELORA_BINARY_DIR "/";
            path.append(name).append(".png");
            gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr);
            g_object_unref(pb);
        }
    }

    kittest::LayoutWnd wnd{kLayout};
};

} // namespace

TEST_F(TooltipTest, ATooltipGoesWithTheControlWhenThePageChangesUnderThePointer) {
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string tipAfter;
    } cases[] = {
        {"another page", [&] { static_cast<CTabLayoutUI*>(Find(L"pages"))->SelectItem(1); }, ""},
        {"the control removed", [&] { static_cast<CContainerUI*>(Find(L"tile")->GetParent())->Remove(Find(L"tile")); },
         ""},
        {"another control moved there", [&] { Find(L"add")->SetFloatPos(UiRect{40, 40, 200, 120}); },
         "添加到我的游戏"},
        {"the pages hidden", [&] { Find(L"pages")->SetVisible(false); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Warp(UiPoint{120, 80});
        ASSERT_TRUE(Until([] { return ShownTip() == "进入游戏列表"; })) << ShownTip();
        if (&c == &cases[0]) SaveScreen("uikit-tooltip");
        c.change();
        EXPECT_TRUE(Until([&] { return ShownTip() == c.tipAfter; })) << ShownTip();
        // Back to the first page as it was built, the pointer away from it.
        Warp(UiPoint{390, 190});
        ASSERT_TRUE(Until([] { return ShownTip().empty(); }));
        CDialogBuilder builder;
        wnd.m_pm.AttachDialog(builder.CreateFromText(kLayout, nullptr, &wnd.m_pm));
    }
}

// From one control with a tooltip straight onto another one far from it (a
// quick move, or a list rebuilt under a resting pointer): the new tooltip
// shows at the pointer, not where the last one was.
TEST_F(TooltipTest, TheNextControlsTooltipShowsAtThePointerNotWhereTheLastOneWas) {
    Warp(UiPoint{300, 80});
    ASSERT_TRUE(Until([] { return ShownTip() == "添加到我的游戏"; })) << ShownTip();
    Warp(UiPoint{60, 140});
    ASSERT_TRUE(Until([] { return ShownTip() == "适配: 怀旧服 经典旧世 燃烧的远征"; })) << ShownTip();
    SaveScreen("uikit-tooltip-moved");
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(wnd.GetHWND()), &x, &y);
    GdkRectangle tip = ShownTipRect();
    EXPECT_LE(tip.x, x + 60);
    EXPECT_GE(tip.x + tip.width, x + 60) << "the tooltip lies across the pointer's column";
    EXPECT_GE(tip.y, y + 140) << "below the pointer";
    EXPECT_LE(tip.y, y + 140 + 64);
}

TEST_F(TooltipTest, ATextCutShortShowsWholeOnHoverAndATextThatFitsShowsNone) {
    const struct {
        UiPoint at;
        std::string tip;
    } cases[] = {
        {UiPoint{100, 140}, "适配: 怀旧服 经典旧世 燃烧的远征"},
        {UiPoint{300, 140}, ""},
        {UiPoint{200, 165}, "一键安装常用插件、材质、字体与界面配置，并在每次启动游戏前检查它们的新版本"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tip);
        Warp(c.at);
        EXPECT_TRUE(Until([&] { return ShownTip() == c.tip; })) << ShownTip();
        if (&c == &cases[0]) SaveScreen("uikit-tooltip-cut-text");
    }
}
