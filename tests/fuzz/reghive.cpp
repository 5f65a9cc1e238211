// Registry hives in Wine's text format: any text is read without harm, a
// hive written out reads back as the same hive, and a value set reads back
// as set, before and after the hive is written and read again.
#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzSupport.h"
#include "platform/RegHive.h"
#include "platform/Text.h"

namespace {

// Visits the keys below path through SubkeyNames, a bounded number of them.
void WalkKeys(const platform::RegHive& hive, const std::wstring& path, int& budget) {
    for (const std::wstring& name : hive.SubkeyNames(path)) {
        if (--budget < 0) return;
        std::wstring child = path.empty() ? name : path + L'\\' + name;
        FUZZ_CHECK(hive.HasKey(child));
        WalkKeys(hive, child, budget);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::wstring path = platform::FromUtf8(in.ConsumeRandomLengthString(32));
    const std::wstring name = platform::FromUtf8(in.ConsumeRandomLengthString(16));
    platform::RegistryValue value;
    value.type = in.ConsumeBool() ? in.PickValueInArray<uint32_t>({platform::kRegString, platform::kRegExpandString,
                                                                   platform::kRegBinaryData, platform::kRegDword32,
                                                                   platform::kRegMultiString})
                                  : in.ConsumeIntegral<uint32_t>();
    const std::string bytes = in.ConsumeRandomLengthString(96);
    value.data.assign(bytes.begin(), bytes.end());

    platform::RegHive hive = platform::RegHive::Parse(in.ConsumeRemainingBytesAsString());
    int budget = 2000;
    WalkKeys(hive, L"", budget);
    hive.Is64Bit();
    const std::string written = hive.Serialize();
    FUZZ_CHECK(platform::RegHive::Parse(written).Serialize() == written);

    hive.SetValue(path, name, value);
    FUZZ_CHECK(hive.HasKey(path));
    FUZZ_CHECK(hive.GetValue(path, name) == value);
    platform::RegHive reread = platform::RegHive::Parse(hive.Serialize());
    FUZZ_CHECK(reread.GetValue(path, name) == value);

    FUZZ_CHECK(reread.DeleteValue(path, name));
    reread.DeleteTree(path);
    return 0;
}
