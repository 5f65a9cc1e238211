/*
 * Turns a built skin back into plain data that tests can check: zip entries by name, layout text
 * as a tree of elements, PNG bytes as a list of chunks. The readers work independently, so a test
 * can hand an entry from ReadZip straight to ParseLayout or ReadPngChunks. ParseLayout fills its
 * tree through GMarkup callbacks, which share a ParseState on its stack. ParseLayout and
 * ReadPngChunks answer malformed input with null or an empty list, whereas BigEndian32 throws when
 * read past the end.
 */
#include "SkinReader.h"

#include <glib.h>
#include <minizip/unzip.h>

#include <cstdint>
#include <cstring>
#include <regex>
#include <zlib.h>

#include "support/TempDir.h"

namespace skintest {

std::map<std::string, std::string> ReadZip(std::string_view bytes) {
    std::map<std::string, std::string> entries;
    testsupport::TempDir dir;
    std::string file = dir / "skin.zip";
    testsupport::WriteFile(file, std::string(bytes));
    unzFile zip = unzOpen64(file.c_str());
    if (!zip) return entries;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[1024];
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        if (unzOpenCurrentFile(zip) != UNZ_OK) break;
        std::string data(info.uncompressed_size, '\0');
        int got = data.empty() ? 0 : unzReadCurrentFile(zip, data.data(), static_cast<unsigned>(data.size()));
        bool crcOk = unzCloseCurrentFile(zip) == UNZ_OK;
        // unzCloseCurrentFile reports a CRC mismatch once an entry was read to its end, so its
        // result counts as much as the length. One short or corrupt entry also discards those read
        // before it.
        if (got != static_cast<int>(data.size()) || !crcOk) {
            entries.clear();
            break;
        }
        entries[name] = std::move(data);
    }
    unzClose(zip);
    return entries;
}

namespace {

// root owns the whole tree; current only points at the innermost open element and is null before
// the root opens and after it closes.
struct ParseState {
    std::unique_ptr<Element> root;
    Element* current = nullptr;
};

void OnStart(GMarkupParseContext*, const gchar* tag, const gchar** names, const gchar** values, gpointer data,
             GError** error) {
    auto* state = static_cast<ParseState*>(data);
    auto element = std::make_unique<Element>();
    element->tag = tag;
    for (int i = 0; names[i]; ++i) element->attrs[names[i]] = values[i];
    element->parent = state->current;
    // Taken before the move empties element. The address stays valid, since a growing children
    // vector moves the unique_ptrs and not the elements.
    Element* raw = element.get();
    if (state->current) {
        state->current->children.push_back(std::move(element));
    } else if (!state->root) {
        state->root = std::move(element);
    } else {
        // For "<a/><b/>", current is null again at b while root is set; the error set here ends
        // the parse.
        g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, "two root elements");
        return;
    }
    state->current = raw;
}

void OnEnd(GMarkupParseContext*, const gchar*, gpointer data, GError**) {
    auto* state = static_cast<ParseState*>(data);
    state->current = state->current->parent;
}

void Collect(const Element& e, std::vector<const Element*>& out) {
    out.push_back(&e);
    for (const auto& c : e.children) Collect(*c, out);
}

} // namespace

std::unique_ptr<Element> ParseLayout(const std::string& text, std::string* error) {
    ParseState state;
    GMarkupParser parser{OnStart, OnEnd, nullptr, nullptr, nullptr};
    GMarkupParseContext* ctx = g_markup_parse_context_new(&parser, G_MARKUP_PREFIX_ERROR_POSITION, &state, nullptr);
    GError* err = nullptr;
    // The parser accepts text in pieces, so only end_parse notices input that stops with a tag
    // still open, such as "<a><b/>".
    bool ok = g_markup_parse_context_parse(ctx, text.data(), static_cast<gssize>(text.size()), &err) &&
              g_markup_parse_context_end_parse(ctx, &err);
    g_markup_parse_context_free(ctx);
    if (!ok || !state.root) {
        if (error) *error = err ? err->message : "no root element";
        if (err) g_error_free(err);
        return nullptr;
    }
    return std::move(state.root);
}

std::vector<const Element*> AllElements(const Element& root) {
    std::vector<const Element*> out;
    Collect(root, out);
    return out;
}

const Element* FindByName(const Element& root, const std::string& name) {
    for (const Element* e : AllElements(root))
        if (e->Attr("name") == name) return e;
    return nullptr;
}

std::vector<std::string> ImageReferences(const std::string& attrName, const std::string& value) {
    static const std::regex fileRef(R"(file='([^']*)')");
    static const std::regex nestedPlain(R"(image\s*=\s*"([^"']+)\")", std::regex::icase);
    std::vector<std::string> refs;
    for (std::sregex_iterator it(value.begin(), value.end(), fileRef), end; it != end; ++it)
        refs.push_back((*it)[1]);
    // The character class excludes single quotes, so bkimage="file='a.png'" yields a.png from the
    // first loop only, while bkimage="a.png" matches here.
    for (std::sregex_iterator it(value.begin(), value.end(), nestedPlain), end; it != end; ++it)
        refs.push_back((*it)[1]);
    std::string lower = attrName;
    for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
    bool imageAttr = lower.size() >= 5 && lower.compare(lower.size() - 5, 5, "image") == 0;
    // A whole value counts as a path only if neither pattern matched: bkImage with the value a.png
    // gives a.png.
    if (refs.empty() && imageAttr && !value.empty()) refs.push_back(value);
    return refs;
}

std::string NormalizePath(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    size_t start = path.find_first_not_of('/');
    return start == std::string::npos ? std::string() : path.substr(start);
}

uint32_t BigEndian32(const std::string& bytes, size_t offset) {
    uint32_t v = 0;
    // The cast keeps bytes from 0x80 up from being sign-extended into the higher bits; 00 00 01 02
    // gives 258.
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes.at(offset + i));
    return v;
}

std::vector<PngChunk> ReadPngChunks(const std::string& png) {
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    std::vector<PngChunk> chunks;
    if (png.size() < 8 || png.compare(0, 8, signature, 8) != 0) return chunks;
    size_t pos = 8;
    while (pos + 12 <= png.size()) {
        uint32_t length = BigEndian32(png, pos);
        // A chunk is 12 bytes (length, type, CRC) plus its data: 13 data bytes at offset 8 put the
        // next chunk at 33.
        if (pos + 12 + length > png.size()) return {};
        PngChunk c{png.substr(pos + 4, 4), png.substr(pos + 8, length)};
        // The CRC covers type and data but not the length field, hence the start at pos + 4 and
        // the 4 extra bytes.
        uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(png.data() + pos + 4), length + 4));
        if (crc != BigEndian32(png, pos + 8 + length)) return {};
        bool end = c.type == "IEND";
        chunks.push_back(std::move(c));
        pos += 12 + length;
        if (end) return chunks;
    }
    // Reached when the bytes run out before IEND, so a truncated file gives no chunks at all;
    // bytes after IEND are ignored.
    return {};
}

} // namespace skintest
