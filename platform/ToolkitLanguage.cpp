#include "platform/ToolkitLanguage.h"

#include <cstring>

#include <glib.h>

namespace platform {

namespace {

bool IsSet(const char* name) {
    const char* value = g_getenv(name);
    return value && *value;
}

} // namespace

void PreferChineseToolkitTexts() {
    // A desktop that asks for a Chinese variant already keeps its choice.
    const char* language = g_getenv("LANGUAGE");
    if (!language || !g_str_has_prefix(language, "zh")) g_setenv("LANGUAGE", "zh_CN:zh", TRUE);
    // LC_ALL set on purpose is left alone; so is a messages locale of its own.
    if (IsSet("LC_ALL") || IsSet("LC_MESSAGES")) return;
    const char* lang = g_getenv("LANG");
    if (!lang || !*lang || std::strcmp(lang, "C") == 0 || std::strcmp(lang, "POSIX") == 0)
        g_setenv("LC_MESSAGES", "C.UTF-8", TRUE);
}

} // namespace platform
