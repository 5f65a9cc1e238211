// GTK's own texts in Chinese under any desktop locale, through gettext's
// LANGUAGE list and the GTK catalogue Debian installs.
#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>

#include <libintl.h>

#include "platform/ToolkitLanguage.h"
#include "support/ScopedEnv.h"

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "(unset)";
}

} // namespace

TEST(ToolkitLanguage, TheDesktopsLocaleIsLeftButItsMessagesComeInChinese) {
    using Value = std::optional<std::string>;
    struct Case {
        Value lang, lcAll, lcMessages, language;
        std::string wantLanguage, wantMessages;
    } cases[] = {
        // A bare desktop (C, or nothing): the C locale's UTF-8 twin, which honours LANGUAGE.
        {"C.UTF-8", std::nullopt, std::nullopt, std::nullopt, "zh_CN:zh", "(unset)"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "zh_CN:zh", "C.UTF-8"},
        {"C", std::nullopt, std::nullopt, "en", "zh_CN:zh", "C.UTF-8"},
        // A Chinese choice of the user's own stays.
        {"C.UTF-8", std::nullopt, std::nullopt, "zh_TW", "zh_TW", "(unset)"},
        // So do locales set on purpose.
        {"C", "C", std::nullopt, std::nullopt, "zh_CN:zh", "(unset)"},
        {"C", std::nullopt, "de_DE.UTF-8", std::nullopt, "zh_CN:zh", "de_DE.UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang.value_or("(unset)") + " " + c.language.value_or("(unset)"));
        testsupport::ScopedEnv lang("LANG", c.lang), lcAll("LC_ALL", c.lcAll), lcMessages("LC_MESSAGES", c.lcMessages),
            language("LANGUAGE", c.language);
        platform::PreferChineseToolkitTexts();
        EXPECT_EQ(Env("LANGUAGE"), c.wantLanguage);
        EXPECT_EQ(Env("LC_MESSAGES"), c.wantMessages);
    }
}

TEST(ToolkitLanguage, GtksOwnButtonsReadInChineseUnderTheCLocale) {
    testsupport::ScopedEnv lang("LANG", "C"), lcAll("LC_ALL", std::nullopt), lcMessages("LC_MESSAGES", std::nullopt),
        language("LANGUAGE", std::nullopt);
    platform::PreferChineseToolkitTexts();
    const std::string before = std::setlocale(LC_MESSAGES, nullptr);
    ASSERT_NE(std::setlocale(LC_MESSAGES, ""), nullptr);
    bind_textdomain_codeset("gtk30", "UTF-8");  // as GTK binds its own
    const std::string cancel = dgettext("gtk30", "_Cancel");
    const std::string open = dgettext("gtk30", "_Open");
    std::setlocale(LC_MESSAGES, before.c_str());
    EXPECT_EQ(cancel, "取消(_C)");
    EXPECT_EQ(open, "打开(_O)");
}
