#include "install/ToolRecords.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <json/json.h>
#include <memory>
#include <vector>
#include <yaml.h>

#include "platform/RegularFile.h"

namespace install {

namespace {

const RecordTree kEmptyTree;

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

} // namespace

const RecordTree& RecordTree::operator[](const std::string& name) const {
    auto it = children.find(name);
    return it == children.end() ? kEmptyTree : it->second;
}

const RecordTree& RecordTree::NoCase(const std::string& name) const {
    for (const auto& [key, child] : children)
        if (SameNoCase(key, name)) return child;
    return kEmptyTree;
}

bool ReadToolRecord(const std::string& path, std::string& bytes, std::string& why, size_t limit) {
    bytes.clear();
    const int fd = platform::OpenRegularFile(path);
    if (fd < 0) {
        why = errno == EINVAL ? "not a regular file" : std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size > static_cast<off_t>(limit)) {
        ::close(fd);
        why = "larger than " + std::to_string(limit) + " bytes";
        return false;
    }
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);  // a file that shrank while it was read
    return true;
}

bool ParseYaml(const std::string& bytes, RecordTree& tree, std::string& why) {
    tree = RecordTree();
    yaml_parser_t parser;
    if (!yaml_parser_initialize(&parser)) {
        why = "cannot start the YAML reader";
        return false;
    }
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());

    // Each open mapping: its tree, the name waiting for its value (empty
    // while the next scalar is a name), and how deep inside a sequence or an
    // unnamed value it is (such content is skipped).
    struct Open {
        RecordTree* tree;
        std::string name;
        bool haveName = false;
    };
    std::vector<Open> open;
    int depth = 0;
    int skipping = 0;  // depth at which skipped content began, 0 when none
    bool ok = true;
    bool done = false;
    // Where the value that just began goes: a child of the innermost mapping
    // under its pending name; nothing at the top or inside a sequence.
    auto takeSlot = [&]() -> RecordTree* {
        if (skipping || open.empty() || !open.back().haveName) return nullptr;
        open.back().haveName = false;
        return &open.back().tree->children.try_emplace(open.back().name).first->second;
    };
    while (ok && !done) {
        yaml_event_t event;
        if (!yaml_parser_parse(&parser, &event)) {
            why = std::string("not YAML: ") + (parser.problem ? parser.problem : "unreadable");
            ok = false;
            break;
        }
        switch (event.type) {
        case YAML_MAPPING_START_EVENT:
        case YAML_SEQUENCE_START_EVENT:
            if (++depth > kToolRecordDepth) {
                why = "nested deeper than " + std::to_string(kToolRecordDepth) + " levels";
                ok = false;
                break;
            }
            if (event.type == YAML_MAPPING_START_EVENT && !skipping) {
                if (open.empty() && depth == 1) {
                    open.push_back({&tree, {}, false});
                } else if (RecordTree* slot = takeSlot()) {
                    open.push_back({slot, {}, false});
                } else {
                    skipping = depth;
                }
            } else if (!skipping) {
                takeSlot();
                skipping = depth;
            }
            break;
        case YAML_MAPPING_END_EVENT:
        case YAML_SEQUENCE_END_EVENT:
            if (skipping == depth) skipping = 0;
            else if (event.type == YAML_MAPPING_END_EVENT && !skipping && !open.empty()) open.pop_back();
            --depth;
            break;
        case YAML_SCALAR_EVENT: {
            if (skipping || open.empty()) break;
            std::string value(reinterpret_cast<const char*>(event.data.scalar.value), event.data.scalar.length);
            if (!open.back().haveName) {
                open.back().name = std::move(value);
                open.back().haveName = true;
            } else if (RecordTree* slot = takeSlot()) {
                slot->text = std::move(value);
            }
            break;
        }
        case YAML_ALIAS_EVENT:
            takeSlot();  // an alias is no text of its own
            break;
        case YAML_STREAM_END_EVENT:
        case YAML_DOCUMENT_END_EVENT:
            done = true;
            break;
        default:
            break;
        }
        yaml_event_delete(&event);
    }
    yaml_parser_delete(&parser);
    if (!ok) tree = RecordTree();
    return ok;
}

bool ParseJson(const std::string& bytes, Json::Value& root, std::string& why) {
    Json::CharReaderBuilder builder;
    builder["stackLimit"] = kToolRecordDepth;
    builder["collectComments"] = false;
    // From the bytes themselves: jsoncpp's stream reader copies its input a
    // character at a time (some 300 ms for a megabyte).
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    bool parsed = false;
    // jsoncpp throws when a document nests past the limit.
    try {
        parsed = reader->parse(bytes.data(), bytes.data() + bytes.size(), &root, &errors);
    } catch (const std::exception& e) {
        errors = e.what();
    }
    if (!parsed) {
        // jsoncpp's report runs over lines; the log keeps one line a reason.
        for (char& c : errors)
            if (c == '\n') c = ' ';
        while (!errors.empty() && errors.back() == ' ') errors.pop_back();
        why = "not JSON: " + errors;
        root = Json::Value();
    }
    return parsed;
}

} // namespace install
