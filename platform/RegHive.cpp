/*
 * Reads, edits and writes the text form of a Wine registry hive. Parse splits the text into a
 * preamble and keys whose value lines stay as text; they are decoded when a value is looked up,
 * replaced or deleted, so a line that cannot be decoded is still written back by Serialize. The
 * keys stand in a vector in file order, and m_index maps each case-folded path to a position
 * there, which is why removing keys must be followed by Reindex. Names and string data pass
 * through Unescape on the way in and Escape on the way out, and the two must stay each other's
 * inverse.
 */
#include "platform/RegHive.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/Text.h"

namespace platform {

namespace {

// ---- UTF-16 units <-> wide text ---------------------------------------------

std::wstring UnitsToWide(const std::u16string& units) {
    std::wstring out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        // A high and a low surrogate join into one character: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600. The second unit is then skipped.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // A surrogate without its partner becomes the replacement character, so such text does
            // not convert back to the same units.
            u = 0xFFFD;
        }
        out += static_cast<wchar_t>(u);
    }
    return out;
}

std::u16string BytesToUnits(const std::vector<uint8_t>& data) {
    std::u16string units;
    units.reserve(data.size() / 2);
    // Units are stored low byte first; an odd last byte is dropped.
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    return units;
}

std::vector<uint8_t> UnitsToBytes(const std::u16string& units) {
    std::vector<uint8_t> data;
    data.reserve(units.size() * 2);
    for (char16_t u : units) {
        data.push_back(static_cast<uint8_t>(u & 0xFF));
        data.push_back(static_cast<uint8_t>(u >> 8));
    }
    return data;
}

// ---- Wine's string escapes -------------------------------------------------

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Only valid for characters that pass IsHexDigit. Setting bit 0x20 turns capitals into small
// letters: 'B' becomes 'b' and gives 11.
int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

// Reads escaped text from s[pos] up to the first unescaped terminator. Returns
// the position after the terminator, or npos when there is none.
size_t Unescape(std::string_view s, size_t pos, char terminator, std::u16string& out) {
    while (pos < s.size()) {
        char c = s[pos];
        // An escaped terminator never gets here, because the code below consumes it together with
        // its backslash.
        if (c == terminator) return pos + 1;
        if (static_cast<unsigned char>(c) >= 0x80) {
            // Wine writes ASCII only, but a hand-edited file may hold UTF-8.
            size_t end = pos;
            while (end < s.size() && static_cast<unsigned char>(s[end]) >= 0x80) ++end;
            // The whole run of non-ASCII bytes is converted at once, so that no multi-byte
            // character is split.
            out += ToUtf16(FromUtf8(s.substr(pos, end - pos)));
            pos = end;
            continue;
        }
        // A backslash at the very end of the text has nothing to escape and stands for itself.
        if (c != '\\' || pos + 1 >= s.size()) {
            out += static_cast<char16_t>(c);
            ++pos;
            continue;
        }
        char e = s[pos + 1];
        pos += 2;
        switch (e) {
        case 'a': out += u'\a'; break;
        case 'b': out += u'\b'; break;
        case 't': out += u'\t'; break;
        case 'n': out += u'\n'; break;
        case 'v': out += u'\v'; break;
        case 'f': out += u'\f'; break;
        case 'r': out += u'\r'; break;
        case 'e': out += char16_t(27); break;
        case 'x': {
            // Takes at most four hex digits, the size of one UTF-16 unit; "\x" with no digit
            // behind it reads as a plain 'x'.
            unsigned v = 0;
            int n = 0;
            while (n < 4 && pos < s.size() && IsHexDigit(s[pos])) v = v * 16 + HexValue(s[pos++]), ++n;
            out += n ? static_cast<char16_t>(v) : u'x';
            break;
        }
        default:
            if (IsOctalDigit(e)) {
                // Up to three octal digits, counting the one already read: "\101" gives 65, an
                // 'A'.
                unsigned v = static_cast<unsigned>(e - '0');
                for (int n = 1; n < 3 && pos < s.size() && IsOctalDigit(s[pos]); ++n) v = v * 8 + (s[pos++] - '0');
                out += static_cast<char16_t>(v);
            } else {
                // This covers the escaped backslash, quote and brackets that Escape writes.
                out += static_cast<char16_t>(e);
            }
        }
    }
    // No terminator was found; out still holds what was read up to the end.
    return std::string_view::npos;
}

// Wine's escaping: what reads back through Unescape unchanged. quotes are the
// characters that end the text ("\"" for names and data, "[]" for key paths).
std::string Escape(const std::u16string& units, std::string_view quotes) {
    // Indexed by the character code: entry 10 is 'n', entry 27 is 'e'. A zero means there is no
    // letter, and the octal form is used.
    static const char kNamed[32] = {0, 0, 0, 0, 0, 0, 0, 'a', 'b', 't', 'n', 'v', 'f', 'r', 0, 0,
                                    0, 0, 0, 0, 0, 0, 0, 0,   0,   0,   0,   'e', 0,   0,   0, 0};
    std::string out;
    char buf[16];
    for (size_t i = 0; i < units.size(); ++i) {
        char16_t u = units[i];
        // Zero at the end or before a non-ASCII unit; it counts as no digit in the tests below.
        char next = i + 1 < units.size() && units[i + 1] < 0x80 ? static_cast<char>(units[i + 1]) : 0;
        if (u > 127) {
            // Four digits are needed when a hex digit follows: U+00E9 before an 'a' is written
            // "\x00e9a", since "\xe9a" would read back as the single unit U+0E9A.
            std::snprintf(buf, sizeof buf, IsHexDigit(next) ? "\\x%04x" : "\\x%x", static_cast<unsigned>(u));
            out += buf;
        } else if (u < 32) {
            if (kNamed[u]) {
                out += '\\';
                out += kNamed[u];
            } else {
                // The same care for octal: code 1 before a '7' is written "\0017", since "\17"
                // would read back as code 15.
                std::snprintf(buf, sizeof buf, IsOctalDigit(next) ? "\\%03o" : "\\%o", static_cast<unsigned>(u));
                out += buf;
            }
        } else {
            if (u == '\\' || quotes.find(static_cast<char>(u)) != std::string_view::npos) out += '\\';
            out += static_cast<char>(u);
        }
    }
    return out;
}

// ---- Value lines -------------------------------------------------------------

bool ParseHexBytes(std::string_view s, std::vector<uint8_t>& out) {
    // Empty text is valid and gives no bytes. On failure the bytes read so far remain in out, so
    // the caller must go by the result.
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == ',')) ++i;
        if (i >= s.size()) break;
        if (i + 1 >= s.size() || !IsHexDigit(s[i]) || !IsHexDigit(s[i + 1])) return false;
        out.push_back(static_cast<uint8_t>(HexValue(s[i]) * 16 + HexValue(s[i + 1])));
        i += 2;
        // Pairs must be separated: "01,02" is accepted, "0102" is not.
        if (i < s.size() && s[i] != ',' && s[i] != ' ' && s[i] != '\t') return false;
    }
    return true;
}

// "(N):" after "hex" or "str": N is hexadecimal.
bool ParseTypeSuffix(std::string_view s, size_t& pos, uint32_t& type) {
    if (pos >= s.size() || s[pos] != '(') return false;
    size_t close = s.find(')', pos);
    if (close == std::string_view::npos || close == pos + 1 || close + 1 >= s.size() || s[close + 1] != ':') return false;
    uint32_t v = 0;
    for (size_t i = pos + 1; i < close; ++i) {
        // At most eight digits, which fit into 32 bits: with eight of them, close is pos + 9.
        if (!IsHexDigit(s[i]) || close - pos > 9) return false;
        v = v * 16 + static_cast<uint32_t>(HexValue(s[i]));
    }
    // type and pos change only when the whole suffix is good.
    type = v;
    pos = close + 2;
    return true;
}

bool ParseStringData(std::string_view s, size_t pos, uint32_t type, RegistryValue& value) {
    if (pos >= s.size() || s[pos] != '"') return false;
    std::u16string units;
    if (Unescape(s, pos + 1, '"', units) == std::string_view::npos) return false;
    // The text form leaves out the final zero unit, so it is added back here: "ab" becomes the
    // bytes 61 00 62 00 00 00. FormatValueLine drops it again.
    units += u'\0';
    value.type = type;
    value.data = UnitsToBytes(units);
    return true;
}

bool ParseValueLine(std::string_view line, std::wstring& name, RegistryValue& value) {
    size_t pos = 0;
    std::u16string nameUnits;
    // '@' stands for the default value of the key, whose name is empty here.
    if (line.starts_with('@')) {
        pos = 1;
    } else if (line.starts_with('"')) {
        pos = Unescape(line, 1, '"', nameUnits);
        if (pos == std::string_view::npos) return false;
    } else {
        return false;
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size() || line[pos] != '=') return false;
    ++pos;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    std::string_view rest = line.substr(pos);

    // Callers reuse one value for many lines, so nothing of the line before may remain.
    value = RegistryValue{};
    bool ok = false;
    if (rest.starts_with('"')) {
        ok = ParseStringData(line, pos, kRegString, value);
    } else if (rest.starts_with("str")) {
        // The parsers below take positions in the whole line, not in rest, hence pos plus the
        // three letters of the keyword.
        size_t p = pos + 3;
        uint32_t type = 0;
        ok = ParseTypeSuffix(line, p, type) && ParseStringData(line, p, type, value);
    } else if (rest.starts_with("dword:")) {
        std::string_view digits = rest.substr(6);
        while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.remove_suffix(1);
        // More than eight digits would overflow 32 bits, so such a line counts as unreadable.
        if (!digits.empty() && digits.size() <= 8) {
            uint32_t v = 0;
            ok = true;
            for (char c : digits) {
                if (!IsHexDigit(c)) ok = false;
                else v = v * 16 + static_cast<uint32_t>(HexValue(c));
            }
            if (ok) value = RegistryValue::FromDword(v);
        }
    } else if (rest.starts_with("hex")) {
        size_t p = pos + 3;
        uint32_t type = kRegBinaryData;
        if (p < line.size() && line[p] == ':') ++p;
        else if (!ParseTypeSuffix(line, p, type)) return false;
        value.type = type;
        ok = ParseHexBytes(line.substr(p), value.data);
    }
    if (!ok) return false;
    // The name is set only on success, whereas value may have been altered by a line that failed.
    name = UnitsToWide(nameUnits);
    return true;
}

// A hex value whose bytes go on on the next line ("...=hex:01,02,\").
bool IsContinuedHexLine(std::string_view line) {
    if (!line.ends_with('\\')) return false;
    size_t pos = 0;
    std::u16string ignored;
    if (line.starts_with('@')) pos = 1;
    else if (line.starts_with('"')) pos = Unescape(line, 1, '"', ignored);
    else return false;
    if (pos == std::string_view::npos) return false;
    pos = line.find_first_not_of(" \t", pos);
    if (pos == std::string_view::npos || line[pos] != '=') return false;
    pos = line.find_first_not_of(" \t", pos + 1);
    return pos != std::string_view::npos && line.substr(pos).starts_with("hex");
}

// A line that goes on with the bytes of a hex value: pairs of hex digits
// between commas, perhaps ending in "\" again.
bool IsHexContinuation(std::string_view line) {
    if (line.ends_with('\\')) line.remove_suffix(1);
    // Key lines and value lines fail this test, since '[', '"', '@' and '=' are not in the set. A
    // lone "\" fails too, as nothing is left of it.
    return !line.empty() && line.find_first_not_of("0123456789abcdefABCDEF, \t") == std::string_view::npos;
}

std::string FormatValueLine(std::wstring_view name, const RegistryValue& value) {
    std::string out;
    if (name.empty()) {
        out = "@=";
    } else {
        out = '"';
        out += Escape(ToUtf16(name), "\"");
        out += "\"=";
    }
    const auto& d = value.data;
    // The quoted form can only stand for whole units that end in a zero one. Data of odd length or
    // without that ending is written as hex, so that its exact bytes survive.
    bool stringLike = (value.type == kRegString || value.type == kRegExpandString || value.type == kRegMultiString) &&
                      d.size() >= 2 && d.size() % 2 == 0 && d[d.size() - 1] == 0 && d[d.size() - 2] == 0;
    char buf[32];
    if (stringLike) {
        std::u16string units = BytesToUnits(d);
        // ParseStringData adds this zero again. Zeros further in, as between the parts of a
        // multi-string, are written as octal escapes.
        units.pop_back();
        if (value.type != kRegString) {
            std::snprintf(buf, sizeof buf, "str(%x):", value.type);
            out += buf;
        }
        out += '"';
        out += Escape(units, "\"");
        out += '"';
        return out;
    }
    // A value of this type with another length than four bytes falls through to the hex form.
    if (value.type == kRegDword32 && d.size() == 4) {
        // The bytes 2A 00 00 00 give "dword:0000002a". The cast keeps the highest byte from being
        // shifted into a sign bit.
        std::snprintf(buf, sizeof buf, "dword:%08x",
                      static_cast<unsigned>(d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<uint32_t>(d[3]) << 24)));
        return out + buf;
    }
    // Plain "hex:" implies the binary type when read back; the others carry their type number in
    // hexadecimal. Empty data leaves nothing after the colon, which ParseHexBytes accepts.
    if (value.type == kRegBinaryData) {
        out += "hex:";
    } else {
        std::snprintf(buf, sizeof buf, "hex(%x):", value.type);
        out += buf;
    }
    // One line however long: a key keeps its lines with continuations joined,
    // as they are read, so that the hive that set a value reads it back too.
    for (size_t i = 0; i < d.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", d[i]);
        out += buf;
        if (i + 1 < d.size()) out += ',';
    }
    return out;
}

// ---- Key paths ---------------------------------------------------------------

std::wstring FoldedPath(std::wstring_view path) { return FoldCase(NormalizeKeyPath(path)); }

std::vector<std::wstring> SplitPath(std::wstring_view path) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(L'\\', start);
        if (end == std::wstring_view::npos) end = path.size();
        // Empty parts are dropped, so doubled, leading and trailing backslashes make no
        // difference.
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string NowStamp() {
    // The leading space belongs to the stamp: Serialize writes it straight after the ']', and
    // Parse keeps everything behind the ']' the same way.
    std::string stamp(1, ' ');
    return stamp.append(std::to_string(static_cast<long long>(std::time(nullptr))));
}

// Dropping '\r' lets files with Windows line ends read alike; trailing blanks must go too, so that
// a final "\" is seen as the last character.
std::string_view TrimLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line;
}

} // namespace

// ---- RegistryValue ---------------------------------------------------------------

RegistryValue RegistryValue::FromText(std::wstring_view text, uint32_t type) {
    std::u16string units = ToUtf16(text);
    // The terminating zero unit is part of the stored data, so even empty text takes two bytes.
    units += u'\0';
    return RegistryValue{type, UnitsToBytes(units)};
}

RegistryValue RegistryValue::FromDword(uint32_t v) {
    return RegistryValue{kRegDword32,
                         {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)}};
}

std::wstring RegistryValue::Text(bool stopAtZero) const {
    std::u16string units = BytesToUnits(data);
    // Without stopAtZero the result keeps every zero unit, the terminating one included.
    size_t zero = stopAtZero ? units.find(u'\0') : std::u16string::npos;
    if (zero != std::u16string::npos) units.resize(zero);
    return UnitsToWide(units);
}

std::wstring NormalizeKeyPath(std::wstring_view path) {
    std::wstring out;
    out.reserve(path.size());
    for (wchar_t c : path) {
        // A backslash is kept only behind another character, so leading and doubled ones vanish
        // and at most one is left at the end: "\A\\B\" becomes "A\B".
        if (c != L'\\') out += c;
        else if (!out.empty() && out.back() != L'\\') out += c;
    }
    if (!out.empty() && out.back() == L'\\') out.pop_back();
    return out;
}

// ---- RegHive -----------------------------------------------------------------------

RegHive::RegHive(std::string_view rootComment)
    : m_preamble("WINE REGISTRY Version 2\n;; All keys relative to " + std::string(rootComment) + "\n\n") {}

RegHive RegHive::Parse(std::string_view text) {
    RegHive hive;
    // The constructor filled in a header of its own; the one in the text takes its place.
    hive.m_preamble.clear();
    Key* current = nullptr;
    auto keep = [&](std::string line) {
        // Before the first key every line belongs to the preamble, blank ones included. Within a
        // key blank lines are dropped, since Serialize puts in its own.
        if (!current) {
            hive.m_preamble += line;
            hive.m_preamble += '\n';
        } else if (!line.empty()) {
            current->lines.push_back(std::move(line));
        }
    };
    std::string continued;  // a hex value read so far, still ending in "\"
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = TrimLineEnd(text.substr(pos, end - pos));
        pos = end + 1;

        if (!continued.empty()) {
            // For a blank line the search gives npos, and min turns that into an empty rest.
            std::string_view rest = line.substr(std::min(line.size(), line.find_first_not_of(" \t")));
            if (IsHexContinuation(rest)) {
                // The "\" is removed before joining: "hex:01,02,\" and "03,04" become
                // "hex:01,02,03,04".
                continued.pop_back();
                continued += rest;
                if (!continued.ends_with('\\')) {
                    keep(std::move(continued));
                    // A moved-from string has no promised content, and the test at the top of the
                    // loop relies on it being empty.
                    continued.clear();
                }
                continue;
            }
            // A damaged value: it ends at its "\" (and stays unreadable), and
            // the line after it is read for what it is, so no key is lost.
            keep(std::move(continued));
            continued.clear();
        }
        if (line.starts_with('[')) {
            std::u16string units;
            size_t after = Unescape(line, 1, ']', units);
            if (after != std::string_view::npos) {
                hive.m_keys.push_back(Key{NormalizeKeyPath(UnitsToWide(units)), std::string(line.substr(after)), {}});
                // Adding a key may move the whole vector, so the pointer is taken anew after each
                // one.
                current = &hive.m_keys.back();
                continue;
            }
            // Not a key line after all: kept as text.
        }
        if (IsContinuedHexLine(line)) continued = line;
        else keep(std::string(line));
    }
    // The text ended while a value still expected more bytes; the unfinished line is kept.
    if (!continued.empty()) keep(std::move(continued));
    hive.Reindex();
    return hive;
}

std::string RegHive::Serialize() const {
    std::string out = m_preamble;
    // Makes sure that a blank line stands between the preamble and the first key, whatever the
    // preamble ends with; an empty preamble stays empty.
    if (!out.empty() && !out.ends_with("\n\n")) out += out.ends_with('\n') ? "\n" : "\n\n";
    for (const Key& key : m_keys) {
        out += '[';
        out += Escape(ToUtf16(key.path), "[]");
        out += ']';
        out += key.stamp;
        out += '\n';
        for (size_t i = 0; i < key.lines.size(); ++i) {
            out += key.lines[i];
            out += '\n';
            // A damaged hex line still ends in "\": a blank line keeps the
            // line after it from being read as its continuation.
            if (i + 1 < key.lines.size() && IsContinuedHexLine(key.lines[i])) out += '\n';
        }
        out += "\n";
    }
    return out;
}

bool RegHive::Is64Bit() const {
    size_t pos = 0;
    while ((pos = m_preamble.find("#arch=win64", pos)) != std::string::npos) {
        // The marker counts only at the start of a line, so the same text inside a comment line is
        // passed over.
        if (pos == 0 || m_preamble[pos - 1] == '\n') return true;
        ++pos;
    }
    return false;
}

void RegHive::Reindex() {
    // emplace leaves an existing entry alone. A second key with the same folded path is thus not
    // reachable by lookup, but stays in m_keys and is written out.
    m_index.clear();
    for (size_t i = 0; i < m_keys.size(); ++i) m_index.emplace(FoldCase(m_keys[i].path), i);  // first wins
}

// The pointer is good only until keys are added or removed.
RegHive::Key* RegHive::FindKey(std::wstring_view path) {
    auto it = m_index.find(FoldedPath(path));
    return it == m_index.end() ? nullptr : &m_keys[it->second];
}

const RegHive::Key* RegHive::FindKey(std::wstring_view path) const {
    auto it = m_index.find(FoldedPath(path));
    return it == m_index.end() ? nullptr : &m_keys[it->second];
}

bool RegHive::HasKey(std::wstring_view path) const {
    std::wstring folded = FoldedPath(path);
    // The empty path is the root, which exists even in a hive without keys.
    if (folded.empty() || m_index.count(folded)) return true;
    std::wstring prefix = folded + L'\\';
    // A key may exist just as the parent of others: "A\B\C" makes "A\B" exist. The index is
    // sorted, so the first path not below the prefix decides. The closing backslash keeps "A\Bx"
    // from counting.
    auto it = m_index.lower_bound(prefix);
    return it != m_index.end() && it->first.starts_with(prefix);
}

std::optional<RegistryValue> RegHive::GetValue(std::wstring_view path, std::wstring_view name) const {
    const Key* key = FindKey(path);
    if (!key) return std::nullopt;
    std::wstring lineName;
    RegistryValue value;
    // Lines that cannot be decoded are passed over, and the first readable one with the name wins.
    for (const std::string& line : key->lines)
        if (ParseValueLine(line, lineName, value) && EqualsNoCase(lineName, name)) return value;
    return std::nullopt;
}

std::vector<std::wstring> RegHive::SubkeyNames(std::wstring_view path) const {
    std::wstring folded = FoldedPath(path);
    std::wstring prefix = folded.empty() ? folded : folded + L'\\';
    // The number of path parts above the children, and so the index of the child's name: for
    // "software" it is 1, which picks "Wine" out of "Software\Wine\Debug".
    size_t depth = folded.empty() ? 0 : SplitPath(folded).size();
    std::vector<std::wstring> names;
    std::wstring lastFolded;
    // In the sorted index all paths with this prefix stand together, so the walk can end at the
    // first one without it.
    for (auto it = m_index.lower_bound(prefix); it != m_index.end() && it->first.starts_with(prefix); ++it) {
        std::wstring_view rest = std::wstring_view(it->first).substr(prefix.size());
        std::wstring child(rest.substr(0, rest.find(L'\\')));
        if (child.empty() || child == lastFolded) continue;
        lastFolded = child;
        std::vector<std::wstring> parts = SplitPath(m_keys[it->second].path);
        // The index holds folded names; the spelling with its capitals comes from the key's own
        // path.
        names.push_back(depth < parts.size() ? parts[depth] : child);
    }
    return names;
}

void RegHive::SetValue(std::wstring_view path, std::wstring_view name, const RegistryValue& value) {
    Key* key = FindKey(path);
    if (!key) {
        m_keys.push_back(Key{NormalizeKeyPath(path), NowStamp(), {}});
        // Appending moves no other key's position, so one new entry is enough and no Reindex is
        // needed.
        m_index.emplace(FoldCase(m_keys.back().path), m_keys.size() - 1);
        key = &m_keys.back();
    }
    key->stamp = NowStamp();
    std::string formatted = FormatValueLine(name, value);
    std::wstring lineName;
    RegistryValue old;
    for (std::string& line : key->lines) {
        if (ParseValueLine(line, lineName, old) && EqualsNoCase(lineName, name)) {
            // Replaced in place, so the value keeps its position among the lines of the key.
            line = formatted;
            return;
        }
    }
    key->lines.push_back(formatted);
}

bool RegHive::DeleteValue(std::wstring_view path, std::wstring_view name) {
    Key* key = FindKey(path);
    if (!key) return false;
    std::wstring lineName;
    RegistryValue old;
    for (auto it = key->lines.begin(); it != key->lines.end(); ++it) {
        if (ParseValueLine(*it, lineName, old) && EqualsNoCase(lineName, name)) {
            // The erase invalidates the iterator, so the loop must be left right after it.
            key->lines.erase(it);
            key->stamp = NowStamp();
            return true;
        }
    }
    return false;
}

bool RegHive::DeleteTree(std::wstring_view path) {
    std::wstring folded = FoldedPath(path);
    // The root cannot be deleted; false is also the answer when nothing matched.
    if (folded.empty()) return false;
    std::wstring prefix = folded + L'\\';
    size_t before = m_keys.size();
    // Goes over the keys themselves rather than the index, so that duplicates the index does not
    // show are removed as well.
    std::erase_if(m_keys, [&](const Key& k) {
        std::wstring f = FoldCase(k.path);
        return f == folded || f.starts_with(prefix);
    });
    if (m_keys.size() == before) return false;
    // The keys behind the removed ones have moved up, so the old positions no longer hold.
    Reindex();
    return true;
}

} // namespace platform
