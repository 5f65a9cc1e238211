// Valve's KeyValues, as Steam writes them: text (libraryfolders.vdf, the
// app manifests) and binary (shortcuts.vdf).
#include <cstdint>
#include <cstring>
#include <vector>

#include "install/ToolRecords.h"

namespace install {

namespace {

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Tokens of KeyValues text: quoted or bare texts and the two braces.
class KeyValuesTokens {
public:
    explicit KeyValuesTokens(const std::string& text) : m_text(text) {}

    // Unclosed: a quoted text that reaches the end of the file, which is
    // what a tool that stopped in the middle of writing leaves.
    enum class Kind { Text, Open, Close, End, Unclosed };
    // Moves past one token and puts its text in token. Bare and quoted words both come back as
    // Text, so a quoted brace is a name or a value and opens no block.
    Kind Next(std::string& token) {
        token.clear();
        SkipSpaceAndComments();
        if (m_at >= m_text.size()) return Kind::End;
        const char c = m_text[m_at];
        if (c == '{' || c == '}') {
            ++m_at;
            return c == '{' ? Kind::Open : Kind::Close;
        }
        if (c == '"') {
            for (++m_at; m_at < m_text.size() && m_text[m_at] != '"'; ++m_at) {
                char d = m_text[m_at];
                // A backslash takes the next character with it, so an escaped quote does not end
                // the text. After it, n and t become a line feed and a tab, and any other
                // character just loses its backslash: C:\\Games in the file reads as C:\Games.
                if (d == '\\' && m_at + 1 < m_text.size()) {
                    d = m_text[++m_at];
                    if (d == 'n') d = '\n';
                    else if (d == 't') d = '\t';
                }
                token += d;
            }
            if (m_at >= m_text.size()) return Kind::Unclosed;
            ++m_at;  // the closing quote
            return Kind::Text;
        }
        // A bare text has no escapes and ends at white space, a brace or a quote, so ab{ gives ab
        // and then Open. The first character is none of these, so at least one is consumed and the
        // reader cannot stall.
        while (m_at < m_text.size() && !IsAsciiSpace(m_text[m_at]) && m_text[m_at] != '{' && m_text[m_at] != '}' &&
               m_text[m_at] != '"')
            token += m_text[m_at++];
        return Kind::Text;
    }

private:
    void SkipSpaceAndComments() {
        for (;;) {
            while (m_at < m_text.size() && IsAsciiSpace(m_text[m_at])) ++m_at;
            // Loops because more space or another comment may follow a comment. Only slashes where
            // a token would start count: in a//b they belong to the bare text.
            if (m_text.compare(m_at, 2, "//") != 0) return;
            const size_t end = m_text.find('\n', m_at);
            m_at = end == std::string::npos ? m_text.size() : end;
        }
    }

    // A reference, not a copy: the text has to outlive this object.
    const std::string& m_text;
    size_t m_at = 0;
};

// Reads pairs of a name and a text or block. On failure the tree may hold what was read so far,
// which ParseKeyValues then discards.
bool ReadKeyValuesInto(const std::string& bytes, RecordTree& tree, std::string& why) {
    KeyValuesTokens tokens(bytes);
    // The path from the root to the innermost open block. Children are added only to the last one,
    // so the pointers to it and its ancestors stay valid.
    std::vector<RecordTree*> open{&tree};
    std::string name;
    std::string token;
    const auto next = [&](KeyValuesTokens::Kind& kind) {
        kind = tokens.Next(token);
        if (kind == KeyValuesTokens::Kind::Unclosed) why = "a quoted text that never closes";
        return kind != KeyValuesTokens::Kind::Unclosed;
    };
    for (;;) {
        KeyValuesTokens::Kind kind;
        if (!next(kind)) return false;
        if (kind == KeyValuesTokens::Kind::End) break;
        if (kind == KeyValuesTokens::Kind::Close) {
            if (open.size() == 1) {
                why = "a block closed that was never opened";
                return false;
            }
            open.pop_back();
            continue;
        }
        if (kind == KeyValuesTokens::Kind::Open) {
            why = "a block without a name";
            return false;
        }
        // Kept aside because reading the value overwrites token.
        name = token;
        KeyValuesTokens::Kind value;
        if (!next(value)) return false;
        // A repeated name finds its earlier child: blocks merge, and of several texts the first
        // that is not empty stays, so "a" "1" "a" "2" gives 1.
        RecordTree& child = open.back()->children.try_emplace(name).first->second;
        if (value == KeyValuesTokens::Kind::Text) {
            if (child.text.empty()) child.text = token;
        } else if (value == KeyValuesTokens::Kind::Open) {
            // The root is counted too: with a limit of 2 the check passes at sizes 1 and 2 and
            // refuses a third level.
            if (static_cast<int>(open.size()) > kToolRecordDepth) {
                why = "nested deeper than " + std::to_string(kToolRecordDepth) + " levels";
                return false;
            }
            open.push_back(&child);
        } else {
            why = "a name without a value";
            return false;
        }
    }
    if (open.size() != 1) {
        why = "a block that never closes";
        return false;
    }
    return true;
}

} // namespace

bool ParseKeyValues(const std::string& bytes, RecordTree& tree, std::string& why) {
    tree = RecordTree();
    if (ReadKeyValuesInto(bytes, tree, why)) return true;
    // Drops the half-read tree, so that a failed parse leaves no entries that look complete.
    tree = RecordTree();
    return false;
}


namespace {

// Binary KeyValues: entries of a type byte, a name ended by a zero byte and
// the value; a map's entries end with the byte 8 (11 in some writers).
enum BinaryType : uint8_t {
    kMap = 0x00,
    kText = 0x01,
    kInt32 = 0x02,
    kFloat32 = 0x03,
    kPointer = 0x04,
    kWideText = 0x05,
    kColour = 0x06,
    kUint64 = 0x07,
    kEnd = 0x08,
    kInt64 = 0x0A,
    kOtherEnd = 0x0B,
};

class BinaryKeyValues {
public:
    explicit BinaryKeyValues(const std::string& bytes) : m_bytes(bytes) {}

    // Keeps a stack of open maps, as the text reader does. Empty input succeeds with an empty
    // tree, and the outermost map may lack its end byte; an inner map may not.
    bool Read(RecordTree& tree, std::string& why) {
        std::vector<RecordTree*> open{&tree};
        while (m_at < m_bytes.size()) {
            const auto type = static_cast<uint8_t>(m_bytes[m_at++]);
            if (type == kEnd || type == kOtherEnd) {
                // The end of the outermost map is the end of the file.
                if (open.size() == 1) return true;
                open.pop_back();
                continue;
            }
            std::string name, value;
            if (!Text(name)) return Fail(why, "a name that never ends");
            RecordTree& child = open.back()->children.try_emplace(name).first->second;
            bool read = true;
            switch (type) {
            case kMap:
                if (static_cast<int>(open.size()) > kToolRecordDepth)
                    return Fail(why, "nested deeper than " + std::to_string(kToolRecordDepth) + " levels");
                open.push_back(&child);
                continue;
            case kText: read = Text(value); break;
            case kInt32: read = Number<int32_t>(value); break;
            case kFloat32: read = Number<float>(value); break;
            case kPointer:
            case kColour: read = Number<uint32_t>(value); break;
            case kUint64: read = Number<uint64_t>(value); break;
            case kInt64: read = Number<int64_t>(value); break;
            // Passed over only to reach the next entry; the child keeps the text it had, if any.
            case kWideText: read = SkipWideText(); break;
            default: return Fail(why, "a value of unknown kind " + std::to_string(type));
            }
            if (!read) return Fail(why, "a value cut short");
            if (child.text.empty()) child.text = value;
        }
        if (open.size() != 1) return Fail(why, "a block that never closes");
        return true;
    }

private:
    static bool Fail(std::string& why, const std::string& reason) {
        why = reason;
        return false;
    }

    bool Text(std::string& out) {
        const size_t end = m_bytes.find('\0', m_at);
        if (end == std::string::npos) return false;
        out.assign(m_bytes, m_at, end - m_at);
        m_at = end + 1;
        return true;
    }

    bool SkipWideText() {
        // Steps in whole two-byte units, since the zero bytes of two neighbours may touch: in 41
        // 00 00 00 the end is the pair at offset 2, not the one at offset 1.
        for (; m_at + 1 < m_bytes.size(); m_at += 2) {
            if (m_bytes[m_at] == '\0' && m_bytes[m_at + 1] == '\0') {
                m_at += 2;
                return true;
            }
        }
        return false;
    }

    // Little-endian, as Steam writes them on every machine it runs on.
    template <class T>
    bool Number(std::string& out) {
        // The position never passes the size, so this subtraction cannot wrap.
        if (m_bytes.size() - m_at < sizeof(T)) return false;
        // Shifting the bytes into place gives the same number on any host: 01 02 00 00 becomes 1 +
        // 2 * 256 = 513.
        uint64_t raw = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            raw |= static_cast<uint64_t>(static_cast<uint8_t>(m_bytes[m_at + i])) << (8 * i);
        m_at += sizeof(T);
        T value;
        // A four-byte type is copied from a 32-bit integer, because the first four bytes of raw
        // would be the wrong half on a big-endian host.
        if constexpr (sizeof(T) == 4) {
            const auto bits = static_cast<uint32_t>(raw);
            std::memcpy(&value, &bits, sizeof value);
        } else {
            std::memcpy(&value, &raw, sizeof value);
        }
        out = std::to_string(value);
        return true;
    }

    const std::string& m_bytes;
    size_t m_at = 0;
};

} // namespace

bool ParseBinaryKeyValues(const std::string& bytes, RecordTree& tree, std::string& why) {
    tree = RecordTree();
    if (BinaryKeyValues(bytes).Read(tree, why)) return true;
    tree = RecordTree();
    return false;
}

} // namespace install
