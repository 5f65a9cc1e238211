#pragma once
// A small element tree read from a layout file (GLib's markup parser).
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct CMarkupNode {
    std::wstring name;
    std::vector<std::pair<std::wstring, std::wstring>> attributes;  // in file order
    std::vector<std::unique_ptr<CMarkupNode>> children;

    // The value of an attribute, or nullptr.
    const std::wstring* Attribute(const wchar_t* attrName) const;
};

// Parses UTF-8 XML text (an optional UTF-8 byte-order mark is skipped). On
// failure returns nullptr and sets error to GLib's message.
std::unique_ptr<CMarkupNode> ParseMarkup(const std::string& text, std::string* error = nullptr);
