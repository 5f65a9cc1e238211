// Every window and dialog of the three skins, as a screen reader finds it:
// each control a user can click (button, option, combo box) that a page of
// the layout shows is in the accessible tree, with its role, a Chinese name
// and its click. The skin's controls are compared with the tree, so that
// nothing clickable is missing from it.
#include <gtest/gtest.h>

#include <atk/atk.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "skins/SkinZip.h"
#include "support/kit/SkinLayout.h"
#include "uikit/Accessible.h"
#include "uikit/Button.h"
#include "uikit/Container.h"
#include "uikit/DialogBuilder.h"
#include "uikit/ImageButtonUI.h"
#include "uikit/PaintManager.h"

namespace a11yskins {

struct LayoutCase {
    std::string_view (*zip)();
    const char* layout;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.layout; }

// The elements of the program's own that the layouts hold, as the windows
// make them (what matters here: the controls inside them are kept).
class OwnElements : public IDialogBuilderCallback {
public:
    CControlUI* CreateControl(const std::wstring& name) override {
        if (name == L"ContainerEx") return new CContainerUI;
        if (name == L"ImageButton") return new CImageButtonUI;
        return nullptr;
    }
};

// Controls whose text the window sets when it fills them from the service
// (a game's notice, its links, a plugin's name): no name in the layout.
const std::set<std::wstring> kNamedAtRunTime = {L"notice_opt", L"bbs_enter_btn", L"golink_btn_1", L"golink_btn_2",
                                                L"golink_btn_3"};

bool Clickable(CControlUI* c) {
    return c->GetInterface(L"Button") || c->GetInterface(L"Option") || c->GetInterface(L"Combo");
}

bool Chinese(const std::string& utf8) {
    const std::wstring text = uikit::Wide(utf8);
    return std::any_of(text.begin(), text.end(), [](wchar_t ch) { return ch >= 0x4E00 && ch <= 0x9FFF; });
}

// Every object below o.
void Collect(AtkObject* o, std::set<AtkObject*>& out) {
    for (int i = 0; i < atk_object_get_n_accessible_children(o); ++i) {
        AtkObject* child = atk_object_ref_accessible_child(o, i);
        g_object_unref(child);  // the tree keeps its own
        if (out.insert(child).second) Collect(child, out);
    }
}

// Shows the control: itself, every container above it, and the page of
// each tab layout it lies in.
void Reveal(CControlUI* c) {
    for (CControlUI* at = c; at; at = at->GetParent()) {
        at->SetVisible(true);
        CControlUI* parent = at->GetParent();
        if (auto* tabs = parent ? static_cast<CTabLayoutUI*>(parent->GetInterface(L"TabLayout")) : nullptr)
            tabs->SelectItem(at);
    }
}

class AccessibleSkins : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(AccessibleSkins, EveryClickableControlHasARoleAChineseNameAndAClick) {
    const LayoutCase& c = GetParam();
    CPaintManagerUI pm;
    OwnElements own;
    CControlUI* root = kittest::AttachSkinLayout(c.zip(), uikit::Wide(c.layout), &own, pm);
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(pm.GetAccessibleName().empty()) << "the window's name for a screen reader";
    CAccessibleTree* tree = pm.MakeAccessibles(nullptr);

    std::vector<CControlUI*> clickable;
    root->FindControl([&](CControlUI* control) {
        if (Clickable(control) && !kNamedAtRunTime.count(control->GetName())) clickable.push_back(control);
        return false;
    }, nullptr, 0);
    ASSERT_FALSE(clickable.empty());
    for (CControlUI* control : clickable) {
        SCOPED_TRACE(uikit::Utf8(control->GetName()));
        Reveal(control);
        pm.UpdateLayout();
        std::set<AtkObject*> shown;
        Collect(tree->Top(), shown);
        AtkObject* object = tree->ObjectOf(control);
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(shown.count(object)) << "in the tree once shown";
        const AtkRole role = atk_object_get_role(object);
        EXPECT_TRUE(role == ATK_ROLE_PUSH_BUTTON || role == ATK_ROLE_CHECK_BOX || role == ATK_ROLE_RADIO_BUTTON ||
                    role == ATK_ROLE_PAGE_TAB || role == ATK_ROLE_COMBO_BOX || role == ATK_ROLE_MENU_ITEM ||
                    role == ATK_ROLE_IMAGE)
            << atk_role_get_name(role);
        const char* name = atk_object_get_name(object);
        EXPECT_TRUE(name && Chinese(name)) << "named: " << (name ? name : "(none)");
        if (role != ATK_ROLE_IMAGE) {
            ASSERT_TRUE(ATK_IS_ACTION(object));
            EXPECT_EQ(atk_action_get_n_actions(ATK_ACTION(object)), 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Skins, AccessibleSkins,
    ::testing::Values(LayoutCase{skins::QueloraplaySkinZip, "main.xml"}, LayoutCase{skins::QueloraplaySkinZip, "login.xml"},
                      LayoutCase{skins::QueloraplaySkinZip, "logout.xml"},
                      LayoutCase{skins::QueloraplaySkinZip, "msgbox.xml"},
                      LayoutCase{skins::QueloraplaySkinZip, "onekeyplugin.xml"},
                      LayoutCase{skins::QueloraplaySkinZip, "pay.xml"},
                      LayoutCase{skins::QueloraplaySkinZip, "selpath.xml"},
                      LayoutCase{skins::QueloraplaySkinZip, "selpluginpath.xml"},
                      LayoutCase{skins::QueloraplaySkinZip, "setpsd.xml"},
                      LayoutCase{skins::QueloraplaySkinZip, "viewimg.xml"},
                      LayoutCase{skins::QueloraplaySkinZip, "viewpath.xml"},
                      LayoutCase{skins::QueloraplaySkinZip, "PopupWebWnd.xml"},
                      LayoutCase{skins::UpdateSkinZip, "MainWnd.xml"}, LayoutCase{skins::UninstallSkinZip, "main.xml"}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) {
        std::string name = std::to_string(info.index) + "_" + info.param.layout;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

} // namespace a11yskins
