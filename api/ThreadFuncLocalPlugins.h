#pragma once
// The catalogue of the add-ons a game version can have, asked for by the
// local add-on page and its two queues on their own worker threads.
#include <string>

// "/Box/Game/getGamesLocalPlugins" with category_id and game_version, on the
// calling thread. True when the service accepted the call: out holds the
// deciphered answer (possibly empty), which is also stored in g_Data's answer
// cache under the two keys. False when the call failed or was refused: out
// and the cache stay as they were, and a refused or unreadable answer is
// logged. An answer with an error status is not read at all (the fallback
// try has logged the first one).
bool FetchGamesLocalPlugins(const std::wstring& categoryId, const std::wstring& gameVersion, std::string& out);
