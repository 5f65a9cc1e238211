/*
 * Turns parsed JSON answers into the record structs. Small member readers look a member up,
 * convert it to text or int and throw JsonReadError when its type does not fit. The ReadRecord
 * overloads run their assignments inside Guarded, which turns such a throw into false, so an
 * unreadable member costs one element and not the whole answer. Members are stored one by one as
 * they are read, so after false a record may be partly filled and has to be dropped. Nested lists
 * are filtered the same way, one element at a time.
 */
#include "core/Records.h"

#include <charconv>
#include <climits>
#include <cwctype>

#include "platform/Text.h"

namespace jsonread {
namespace {

// Returns a pointer into `object`, valid only while that value lives unchanged. A missing member
// gives a null pointer, while a JSON null gives a pointer to a null value, so callers handle both.
const Json::Value* Member(const Json::Value& object, const char* name) {
    if (!object.isObject()) throw JsonReadError(std::string("not an object when reading ") + name);
    return object.find(name, name + std::char_traits<char>::length(name));
}

// Integers are tried first, so a real with a whole value such as 3.0 gives "3". Other reals get
// the shortest text that reads back as the same double (0.1 gives "0.1"), independent of the
// locale and well within the 64 characters.
std::string NumberText(const Json::Value& v) {
    if (v.isInt64()) return std::to_string(v.asInt64());
    if (v.isUInt64()) return std::to_string(v.asUInt64());
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v.asDouble());
    return std::string(buf, r.ptr);
}

// `name` serves only the error message. The default branch is reached by arrays and objects, since
// every other JSON type has its own case.
std::string ScalarText(const Json::Value& v, const char* name, bool containersAsEmpty) {
    switch (v.type()) {
    case Json::nullValue:
        return {};
    case Json::stringValue:
        return v.asString();
    case Json::booleanValue:
        return v.asBool() ? "true" : "false";
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
        return NumberText(v);
    default:
        if (containersAsEmpty) return {};
        throw JsonReadError(std::string("member is not text: ") + name);
    }
}

template <class Char>
int AtoiChars(std::basic_string_view<Char> text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    // At most one sign is taken, so "+-5" has no digits after its sign and gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Stops once the value passes 2147483648, so it never grows beyond eleven digits and long
        // long cannot overflow. The one extra above INT_MAX is let through because "-2147483648"
        // needs it.
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    // The sign goes on before the clamping: "2147483648" becomes INT_MAX, while "-2147483648" is
    // exactly INT_MIN and stays as it is.
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

} // namespace

std::string Text(const Json::Value& object, const char* name) {
    const Json::Value* v = Member(object, name);
    return v ? ScalarText(*v, name, false) : std::string();
}

std::wstring Wide(const Json::Value& object, const char* name) { return platform::FromUtf8(Text(object, name)); }

std::string TextOrEmpty(const Json::Value& object, const char* name) {
    const Json::Value* v = Member(object, name);
    return v ? ScalarText(*v, name, true) : std::string();
}

std::wstring WideOrEmpty(const Json::Value& object, const char* name) {
    return platform::FromUtf8(TextOrEmpty(object, name));
}

// No member name is at hand, and none is needed: with containers read as empty, ScalarText never
// builds its error message.
std::wstring WideOrEmpty(const Json::Value& value) { return platform::FromUtf8(ScalarText(value, "", true)); }

// Stricter than Text: the string "2" gives 2, but the number 2, a null and a missing member all
// raise. A string without leading digits still gives 0.
int Atoi(const Json::Value& object, const char* name) {
    const Json::Value* v = Member(object, name);
    if (!v || !v->isString()) throw JsonReadError(std::string("member is not a string: ") + name);
    return AtoiText(v->asString());
}

int Int(const Json::Value& object, const char* name) {
    const Json::Value* v = Member(object, name);
    if (!v || v->isNull()) return 0;
    // A bool counts as convertible to int, hence its own test. A fraction passes and is cut (2.7
    // gives 2); a number outside the int range raises here instead of being clamped as in
    // AtoiText.
    if (!v->isNumeric() || v->isBool() || !v->isConvertibleTo(Json::intValue))
        throw JsonReadError(std::string("member is not a number: ") + name);
    return v->asInt();
}

int AtoiText(std::string_view text) { return AtoiChars(text); }
int AtoiText(std::wstring_view text) { return AtoiChars(text); }

} // namespace jsonread

// Written out by hand because an atomic member has no copy assignment. The copy constructor goes
// through here too, so a field added to the struct must also be added to this list or copies
// silently lose it.
DownloadProgress& DownloadProgress::operator=(const DownloadProgress& other) {
    kind = other.kind;
    item = other.item;
    start = other.start;
    now = other.now;
    total = other.total;
    thread_id = other.thread_id;
    // The copy gets a flag of its own: clearing the original's flag later does not stop a transfer
    // that watches the copy.
    keep_going.store(other.keep_going.load());
    retries = other.retries;
    key = other.key;
    return *this;
}

// ---- Readers ---------------------------------------------------------------------

using jsonread::Atoi;
using jsonread::Text;
using jsonread::Wide;

namespace {

// Runs a reader body; an element that is not an object, or a member that
// cannot be read, makes the element unreadable.
template <class Body>
bool Guarded(const Json::Value& element, Body body) {
    // Tested before the body runs, because the bodies index the element by member name, which
    // needs an object.
    if (!element.isObject()) return false;
    try {
        body();
        return true;
    } catch (const JsonReadError&) {
        // JsonReadError comes from the member readers and Json::Exception from the JSON library
        // itself. The two are unrelated types, so each needs its handler; other exceptions, such
        // as a failed allocation, pass through.
        return false;
    } catch (const Json::Exception&) {
        return false;
    }
}

// Paid downloads left: only a paid item reads it, and a paid item that does
// not send it has none.
int ResidueTime(const Json::Value& e, const std::wstring& chargeType) {
    // Depends on charge_type having been read already, so callers must fill that field first.
    if (chargeType != L"1") return 0;
    const Json::Value& v = e["residue_time"];
    // The const operator[] gives a null value for a missing member, so this catches missing and
    // null alike. Atoi would raise on either and cost the whole element.
    if (v.isNull()) return 0;
    return Atoi(e, "residue_time");
}

// Appends to `out` without clearing it, so callers clear first. The result is always true; a
// member of the wrong type is reported by the throw, which reaches the Guarded around the caller.
template <class Item, class ReadItem>
bool ReadArray(const Json::Value& root, const char* name, std::vector<Item>& out, ReadItem readItem) {
    const Json::Value& list = root[name];
    if (list.isNull()) return true;
    if (!list.isArray()) throw JsonReadError(std::string("member is not an array: ") + name);
    for (const Json::Value& element : list) {
        // A fresh item for each element, so that fields of a half-read one never leak into the
        // next.
        Item item;
        if (readItem(element, item)) out.push_back(std::move(item));
    }
    return true;
}

// Shared by the category list and the category details. It uses the lenient readers throughout, so
// an array or object in one of these members blanks that field and does not cost the category.
void ReadCategoryMembers(const Json::Value& e, CategoryInfo& out) {
    using jsonread::TextOrEmpty;
    using jsonread::WideOrEmpty;
    out.category_id = WideOrEmpty(e, "category_id");
    out.name = WideOrEmpty(e, "name");
    out.server = WideOrEmpty(e, "server");
    out.icon = TextOrEmpty(e, "icon");
    out.big_icon = TextOrEmpty(e, "big_icon");
    out.slide_url = TextOrEmpty(e, "slide_url");
    out.slide_target_url = TextOrEmpty(e, "slide_target_url");
    out.logo = TextOrEmpty(e, "logo");
    out.bg_img = TextOrEmpty(e, "bg_img");
    out.notice = WideOrEmpty(e, "notice");
    out.notice_target_url = WideOrEmpty(e, "notice_target_url");
    out.community = WideOrEmpty(e, "community");
    out.community_url = WideOrEmpty(e, "community_url");
    out.tool_url = WideOrEmpty(e, "tool_url");
    out.tool_md5 = WideOrEmpty(e, "tool_md5");
}

bool ReadOneKeyItem(const Json::Value& root, const char* name, OneKeyItem& out) {
    using jsonread::WideOrEmpty;
    const Json::Value& part = root[name];
    // A missing part leaves `out` exactly as it came, including names already in its list.
    if (part.isNull()) return true;
    if (!part.isObject()) throw JsonReadError(std::string("part is not an object: ") + name);
    out.version = WideOrEmpty(part, "version");
    out.download_url = WideOrEmpty(part, "download_url");
    out.list.clear();
    const Json::Value& list = part["list"];
    if (list.isArray()) {
        // Unlike ReadArray, no entry is dropped: a null or an object still adds an element, with
        // empty text.
        for (const Json::Value& entry : list) out.list.push_back(WideOrEmpty(entry));
    }
    return true;
}

// The members every download list item has.
void ReadDownloadItemMembers(const Json::Value& e, DownloadItem& out) {
    out.icon = Text(e, "icon");
    out.name = Wide(e, "name");
    out.install_folder = Wide(e, "install_folder");
    out.detail = Wide(e, "detail");
    out.size = Wide(e, "size");
    out.file_url = Text(e, "file_url");
    out.file_md5 = Text(e, "file_md5");
    out.help_url = Text(e, "help_url");
    // The one member here that must be a JSON string; an item that sends a number or leaves it out
    // is unreadable.
    out.file_url_type = Atoi(e, "file_url_type");
    out.cdn_url_type = Text(e, "cdn_url_type");
    out.help_title = Wide(e, "help_title");
}

} // namespace

bool ReadRecord(const Json::Value& e, GameInfo& out) {
    return Guarded(e, [&] {
        ReadDownloadItemMembers(e, out);
        out.game_id = Wide(e, "game_id");
        out.server = Wide(e, "server");
        out.version = Wide(e, "version");
        out.zip_pwd = Text(e, "zip_pwd");
        out.lnk_app = Wide(e, "lnk_app");
        out.install_type = Wide(e, "install_type");
        out.labels = Wide(e, "labels");
        out.spare_file_url = Text(e, "spare_file_url");
        out.spare_file_md5 = Text(e, "spare_file_md5");
        out.charge_type = Wide(e, "charge_type");
        out.residue_time = ResidueTime(e, out.charge_type);
    });
}

// Two guarded passes: the charge is read only if the first succeeds, and if the second fails the
// fields of the first stay filled although the result is false.
bool ReadRecord(const Json::Value& e, PluginInfo& out) {
    // The local add-on page's record and the catalogue's charge.
    return ReadLocalPluginRecord(e, out) && Guarded(e, [&] {
        out.charge_type = Wide(e, "charge_type");
        out.residue_time = ResidueTime(e, out.charge_type);
    });
}

// Leaves charge_type and residue_time untouched, since this answer does not carry them.
bool ReadLocalPluginRecord(const Json::Value& e, PluginInfo& out) {
    return Guarded(e, [&] {
        ReadDownloadItemMembers(e, out);
        out.plugins_id = Wide(e, "plugins_id");
        out.server = Wide(e, "server");
        out.version = Wide(e, "version");
        out.zip_pwd = Text(e, "zip_pwd");
        out.labels = Wide(e, "labels");
        out.del_file_url = Text(e, "del_file_url");
        out.install_type = Wide(e, "install_type");
    });
}

bool ReadRecord(const Json::Value& e, AcceleratorInfo& out) {
    return Guarded(e, [&] {
        ReadDownloadItemMembers(e, out);
        out.software_id = Wide(e, "software_id");
        // Going through text accepts both 2 and "2", unlike file_url_type. A missing member gives
        // 0 and so replaces the default of 1.
        out.type = jsonread::AtoiText(Wide(e, "type"));
        out.passwd_convert_title = Wide(e, "passwd_convert_title");
        out.passwd_convert_url = Wide(e, "passwd_convert_url");
        out.regeditUninstall = Wide(e, "regeditUninstall");
        out.charge_type = Wide(e, "charge_type");
        out.residue_time = ResidueTime(e, out.charge_type);
    });
}

bool ReadRecord(const Json::Value& e, CategoryInfo& out) {
    return Guarded(e, [&] { ReadCategoryMembers(e, out); });
}

bool ReadRecord(const Json::Value& root, GameDetails& out) {
    return Guarded(root, [&] {
        out.game_id = Wide(root, "game_id");
        out.icon = Wide(root, "icon");
        out.name = Wide(root, "name");
        out.version = Wide(root, "version");
        out.images.clear();
        ReadArray(root, "images", out.images, [](const Json::Value& e, GameImage& image) {
            // The inner Guarded confines a failure to one picture, while an `images` of the wrong
            // type throws in ReadArray and fails the whole record.
            return Guarded(e, [&] {
                image.game_image_id = Wide(e, "game_image_id");
                image.game_id = Wide(e, "game_id");
                image.url = Wide(e, "url");
            });
        });
    });
}

bool ReadRecord(const Json::Value& root, PluginDetails& out) {
    return Guarded(root, [&] {
        out.plugins_id = Wide(root, "plugins_id");
        out.icon = Wide(root, "icon");
        out.name = Wide(root, "name");
        out.version = Wide(root, "version");
        out.adaptive = Wide(root, "adaptive");
        out.source = Wide(root, "source");
        out.author = Wide(root, "author");
        out.created_at = Wide(root, "created_at");
        out.updated_at = Wide(root, "updated_at");
        out.images.clear();
        ReadArray(root, "images", out.images, [](const Json::Value& e, PluginImage& image) {
            return Guarded(e, [&] {
                image.plugins_image_id = Wide(e, "plugins_image_id");
                image.url = Wide(e, "url");
                // The reverse of the Atoi members: this must be a number, so a picture with status
                // "1" as a string is left out.
                image.status = jsonread::Int(e, "status");
                image.sort = Wide(e, "sort");
            });
        });
    });
}

bool ReadRecord(const Json::Value& root, CategoryDetails& out) {
    return Guarded(root, [&] {
        ReadCategoryMembers(root, out);
        out.slide_images.clear();
        ReadArray(root, "slide_images", out.slide_images, [](const Json::Value& e, SlideImage& image) {
            return Guarded(e, [&] {
                image.url = Text(e, "url");
                image.target_url = Text(e, "target_url");
            });
        });
    });
}

bool ReadRecord(const Json::Value& e, SlideInfo& out) {
    return Guarded(e, [&] {
        out.slide_id = Wide(e, "slide_id");
        out.item_id = Wide(e, "item_id");
        out.title = Wide(e, "title");
        out.image = Text(e, "image");
        out.url = Wide(e, "url");
        out.target = Wide(e, "target");
    });
}

bool ReadRecord(const Json::Value& root, PayOrderResult& out) {
    return Guarded(root, [&] {
        out.qrcode = Text(root, "qrcode");
        out.pay_times = Wide(root, "pay_times");
        out.trade_order_no = Wide(root, "trade_order_no");
        // A string keeps its exact form ("9.90"), but the number 9.90 arrives as a double and
        // becomes "9.9".
        out.pay_amount = Wide(root, "pay_amount");
    });
}

bool ReadRecord(const Json::Value& root, OrderQueryResult& out) {
    return Guarded(root, [&] {
        out.trade_state = Wide(root, "trade_state");
        out.return_msg = Wide(root, "return_msg");
        // A number or a numeric text; absent or anything else gives 0.
        out.residue_time = jsonread::AtoiText(jsonread::TextOrEmpty(root, "residue_time"));
    });
}

// A part of the wrong type fails the whole pack, and the parts read before it stay filled.
bool ReadRecord(const Json::Value& root, OneKeyPack& out) {
    return Guarded(root, [&] {
        ReadOneKeyItem(root, "plugin", out.plugin);
        ReadOneKeyItem(root, "mpq", out.mpq);
        ReadOneKeyItem(root, "font", out.font);
        ReadOneKeyItem(root, "wtf", out.wtf);
        out.txt = jsonread::WideOrEmpty(root, "txt");
    });
}

// Stores pointers to elements of `categories`, so that deque must outlive the group and must not
// have elements erased or inserted in its middle.
bool ReadRecord(const Json::Value& e, LabelGroup& out, const std::deque<CategoryInfo>& categories) {
    return Guarded(e, [&] {
        out.label = Wide(e, "label");
        out.categories.clear();
        const Json::Value& details = e["details"];
        // Leaves only the lambda: Guarded then returns true and the group is kept with no
        // categories.
        if (details.isNull()) return;
        if (!details.isArray()) throw JsonReadError("details is not an array");
        for (const Json::Value& entry : details) {
            // Skipped here because Wide would raise on it and lose the whole group, which is still
            // what happens when category_id is an array or object.
            if (!entry.isObject()) continue;
            std::wstring id = Wide(entry, "category_id");
            for (const CategoryInfo& category : categories) {
                // Ids are compared as text, so the number 7 matches a category whose id was sent
                // as "7".
                if (category.category_id == id) {
                    out.categories.push_back(&category);
                    break;
                }
            }
        }
    });
}
