#pragma once
// A layout of a skin built as its window builds it: the skin's zip made the
// kit's resources, the layout built into a paint manager of the test's own
// with the program's own elements, and attached as its dialog.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "uikit/DialogBuilder.h"
#include "uikit/PaintManager.h"

namespace kittest {

// The layout's root; null, with the test failed, where it did not build.
inline CControlUI* AttachSkinLayout(std::string_view zip, const std::wstring& layout, IDialogBuilderCallback* own,
                                    CPaintManagerUI& pm) {
    if (!CPaintManagerUI::SetResourceZip(zip.data(), zip.size())) {
        ADD_FAILURE() << "the skin's zip was refused";
        return nullptr;
    }
    CDialogBuilder builder;
    CControlUI* root = builder.Create(layout, L"", own, &pm);
    if (!root) {
        ADD_FAILURE() << builder.GetLastError();
        return nullptr;
    }
    pm.AttachDialog(root);
    return root;
}

} // namespace kittest
