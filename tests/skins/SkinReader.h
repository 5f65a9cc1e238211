#pragma once
// Reading a skin archive back in tests: its entries, and its layouts parsed
// into plain element records.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace skintest {

// All entries of a zip archive held in memory, by name. Empty when the bytes
// are no readable archive.
std::map<std::string, std::string> ReadZip(std::string_view bytes);

struct Element {
    std::string tag;
    std::map<std::string, std::string> attrs;
    Element* parent = nullptr;
    std::vector<std::unique_ptr<Element>> children;

    std::string Attr(const std::string& name) const {
        auto it = attrs.find(name);
        return it == attrs.end() ? std::string() : it->second;
    }
};

// Parses a layout; nullptr (and the reason in error) when it is not well-formed.
std::unique_ptr<Element> ParseLayout(const std::string& text, std::string* error = nullptr);

// Every element of the tree, the root first.
std::vector<const Element*> AllElements(const Element& root);
// The first element whose "name" attribute is name, or nullptr.
const Element* FindByName(const Element& root, const std::string& name);

// The skin paths an attribute refers to: file='...' parts of image
// descriptions, plain values of attributes named "...image", and both forms
// nested in the attribute lists of <Default> elements.
std::vector<std::string> ImageReferences(const std::string& attrName, const std::string& value);
// "\\img\\a.png" and "/img/a.png" both name the archive entry "img/a.png".
std::string NormalizePath(std::string path);

// PNG chunks in file order; empty when the bytes are not a PNG file.
struct PngChunk {
    std::string type;
    std::string data;
};
std::vector<PngChunk> ReadPngChunks(const std::string& png);
uint32_t BigEndian32(const std::string& bytes, size_t offset);

} // namespace skintest
