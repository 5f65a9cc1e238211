// The JSON record readers, over every kind of list and detail answer. A
// reader never raises: an element it cannot read is left out, and what the
// caller set beforehand stays as it was.
#include <deque>

#include "FuzzSupport.h"
#include "core/Data.h"
#include "core/Records.h"

namespace {

// As a list of records and as one record.
template <class T>
void ReadEveryWay(const Json::Value& root) {
    std::deque<T> list = ReadRecordList<T>(root);
    FUZZ_CHECK(list.size() <= root.size());
    T one;
    ReadRecord(root, one);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Json::Value root;
    if (!ParseAnswer(std::string(reinterpret_cast<const char*>(data), size), root)) return 0;

    ReadEveryWay<GameInfo>(root);
    ReadEveryWay<AcceleratorInfo>(root);
    ReadEveryWay<SlideInfo>(root);
    ReadEveryWay<GameDetails>(root);
    ReadEveryWay<PluginDetails>(root);
    ReadEveryWay<CategoryDetails>(root);
    ReadEveryWay<PayOrderResult>(root);
    ReadEveryWay<OrderQueryResult>(root);
    ReadEveryWay<OneKeyPack>(root);

    // A plugin list keeps the category it was asked for.
    PluginInfo blank;
    blank.category_id = L"7";
    for (const PluginInfo& plugin : ReadRecordList(root, blank)) FUZZ_CHECK(plugin.category_id == L"7");

    const std::deque<CategoryInfo> categories = ReadRecordList<CategoryInfo>(root);
    if (!root.isArray() && !root.isObject()) return 0;
    for (const Json::Value& element : root) {
        PluginInfo local = blank;
        if (ReadLocalPluginRecord(element, local)) FUZZ_CHECK(local.category_id == L"7");
        // A label group refers only to records of the list posted with it.
        LabelGroup group;
        if (!ReadRecord(element, group, categories)) continue;
        for (const CategoryInfo* category : group.categories) {
            bool inList = false;
            for (const CategoryInfo& c : categories) inList = inList || &c == category;
            FUZZ_CHECK(inList);
        }
    }
    return 0;
}
