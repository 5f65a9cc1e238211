#pragma once
// The registry of the programs, over text hives in Wine's format.
//
// The product's own keys are read and written in its own hives under
// $XDG_CONFIG_HOME/quelorahub/ ("user.reg" for the current user, "system.reg"
// for the machine), each replaced atomically with mode 0600. Keys of other
// programs are read, never written, from the Wine prefix ("user.reg",
// "system.reg"). A read looks in the product's hives first, then in the
// prefix; with no prefix those keys are simply absent.
//
// In a 64-bit prefix a 32-bit program sees HKLM\Software through
// Software\Wow6432Node: that is the Default view here; Native64 is the
// 64-bit program's view. The product's own hives have one view only.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/RegHive.h"

namespace platform {

enum class RegistryRoot { CurrentUser, LocalMachine };
enum class RegistryView { Default, Native64 };

class Registry {
public:
    // ownFolder holds the product's hives; winePrefix is the prefix read for
    // other programs' keys. Either may be empty (nothing there).
    Registry(std::string ownFolder, std::string winePrefix);
    // The locations the environment names now.
    static Registry FromEnvironment();

    bool KeyExists(RegistryRoot root, std::wstring_view key, RegistryView view) const;
    std::optional<RegistryValue> GetValue(RegistryRoot root, std::wstring_view key, std::wstring_view name,
                                          RegistryView view) const;
    // Names of the keys right below key, from both places, each once.
    std::vector<std::wstring> SubkeyNames(RegistryRoot root, std::wstring_view key, RegistryView view) const;

    // Writes go to the product's own hives. False when the hive cannot be written.
    bool SetValue(RegistryRoot root, std::wstring_view key, std::wstring_view name, const RegistryValue& value);
    // True when the value was in the product's hive and is gone.
    bool DeleteValue(RegistryRoot root, std::wstring_view key, std::wstring_view name);
    // Deletes the key with everything below it from the product's hive; true
    // when it was there and is gone.
    bool DeleteKeyTree(RegistryRoot root, std::wstring_view key);

    // Reads every hive a lookup may look in, so that later lookups, on any
    // thread, find them parsed (a prefix's system.reg takes tens of
    // milliseconds to parse).
    void Preload() const;

    std::string OwnHivePath(RegistryRoot root) const;
    std::string PrefixHivePath(RegistryRoot root) const;

private:
    template <class Change>
    bool ChangeOwnHive(RegistryRoot root, Change change);
    // The key's path inside the prefix hive for the view.
    static std::wstring PrefixKeyPath(const RegHive& hive, RegistryRoot root, std::wstring_view key,
                                      RegistryView view);

    std::string m_ownFolder;
    std::string m_winePrefix;
};

} // namespace platform
