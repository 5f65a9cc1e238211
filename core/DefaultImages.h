#pragma once
// Pictures of the skin that stand in for catalogue pictures that could not be
// had, so that every row, tile and detail pane shows something.
#include <string>

inline std::wstring DefaultCategoryLogoImage() { return L"/img/CategoryInfoLogoIconDef.png"; }
inline std::wstring DefaultCategoryBgImage() { return L"/img/CategoryInfoBgIconDef.png"; }
inline std::wstring DefaultCategoryIconImage() { return L"/img/CategoryInfoIconDef.png"; }
inline std::wstring DefaultCategorySlideImage() { return L"/img/CategoryInfoSlideIconDef.png"; }
inline std::wstring DefaultCategoryBigIconImage() { return L"/img/CategoryInfoBigIconDef.png"; }
inline std::wstring DefaultDetailsImage() { return L"/img/PluginsDetailsIconDef.png"; }
inline std::wstring DefaultPluginIcon() { return L"/img/PluginIconDef.png"; }
inline std::wstring DefaultGameIcon() { return L"/img/GameIconDef.png"; }

// The brand picture of an accelerator by its software id, compared exactly.
inline std::wstring GetAcceleratorIcon(const std::string& softwareId) {
    if (softwareId == "1") return L"/img/korva.png";
    if (softwareId == "2") return L"/img/ravo.png";
    return L"/img/pellin.png";
}
