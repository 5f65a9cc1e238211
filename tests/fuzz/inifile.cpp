// INI files as the client reads and writes them: any file is read without
// harm, and a write changes the one value it names: it reads back as written
// and every other value reads as before. A delete leaves the name unreadable.
#include <map>
#include <utility>

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzSupport.h"
#include "platform/IniFile.h"
#include "platform/SafePaths.h"
#include "platform/Text.h"

namespace {

using Values = std::map<std::pair<std::wstring, std::wstring>, std::wstring>;

// Every value the file offers, by section and key as one read of it finds
// them; the file read at each lookup finds the same.
Values ReadAll(const platform::IniFile& ini) {
    Values values;
    const platform::IniSnapshot snapshot(ini);
    for (const std::wstring& section : snapshot.SectionNames())
        for (const std::wstring& key : snapshot.KeyNames(section)) {
            const std::wstring value = snapshot.GetString(section, key);
            FUZZ_CHECK(ini.Find(section, key) == value);
            values[{platform::FoldCase(section), platform::FoldCase(key)}] = value;
        }
    return values;
}

std::wstring Trimmed(const std::wstring& s) {
    size_t b = s.find_first_not_of(L" \t\r");
    if (b == std::wstring::npos) return {};
    return s.substr(b, s.find_last_not_of(L" \t\r") - b + 1);
}

// A value that the reader gives back as it stands: nothing to trim, no quotes to drop.
bool ReadsAsWritten(const std::wstring& v) {
    return Trimmed(v) == v && !(v.size() >= 2 && (v[0] == L'"' || v[0] == L'\'') && v.back() == v[0]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::wstring section = platform::FromUtf8(in.ConsumeRandomLengthString(16));
    const std::wstring key = platform::FromUtf8(in.ConsumeRandomLengthString(16));
    const std::wstring value = platform::FromUtf8(in.ConsumeRandomLengthString(48));
    const std::string path = fuzzsupport::ScratchFolder() + "/config.ini";
    testsupport::WriteFile(path, in.ConsumeRemainingBytesAsString());

    platform::IniFile ini(path);
    const Values before = ReadAll(ini);
    const std::pair<std::wstring, std::wstring> name{platform::FoldCase(Trimmed(section)),
                                                     platform::FoldCase(Trimmed(key))};
    if (ini.WriteString(section, key, value)) {
        std::optional<std::wstring> read = ini.Find(section, key);
        FUZZ_CHECK(read.has_value());
        if (ReadsAsWritten(value)) FUZZ_CHECK(*read == value);
        Values after = ReadAll(ini);
        for (const auto& [where, old] : before) {
            if (where == name) continue;
            auto it = after.find(where);
            FUZZ_CHECK(it != after.end() && it->second == old);
        }
    }
    if (ini.DeleteKey(section, key)) FUZZ_CHECK(!ini.Find(section, key));
    if (ini.DeleteSection(section)) {
        for (const std::wstring& s : platform::IniSnapshot(ini).SectionNames())
            FUZZ_CHECK(!platform::EqualsNoCase(s, Trimmed(section)));
    }
    platform::RemoveTree(path);
    return 0;
}
