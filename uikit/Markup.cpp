/*
 * Builds an element tree from markup text with GLib's event parser. ParseMarkup hands over the
 * text in one piece; OnStart and OnEnd answer the opening and closing tags and grow the tree
 * through a shared ParseState. Character data has no handler, so text between tags is dropped.
 */
#include "uikit/Markup.h"

#include <glib.h>

#include "uikit/UiTypes.h"

const std::wstring* CMarkupNode::Attribute(const wchar_t* attrName) const {
    // Searched in file order, so the first of two equal names wins.
    for (const auto& [k, v] : attributes)
        if (k == attrName) return &v;
    return nullptr;
}

namespace {

struct ParseState {
    std::unique_ptr<CMarkupNode> root;
    // The elements still open, outermost first; borrowed pointers, as the tree owns the nodes.
    std::vector<CMarkupNode*> stack;
};

void OnStart(GMarkupParseContext*, const gchar* element, const gchar** names, const gchar** values,
             gpointer user, GError** error) {
    auto* st = static_cast<ParseState*>(user);
    auto node = std::make_unique<CMarkupNode>();
    node->name = uikit::Wide(element);
    for (size_t i = 0; names[i]; ++i) node->attributes.emplace_back(uikit::Wide(names[i]), uikit::Wide(values[i]));
    // Taken before the move below empties node.
    CMarkupNode* raw = node.get();
    if (st->stack.empty()) {
        if (st->root) {
            // A set error makes GLib stop and report failure.
            g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, "more than one root element");
            return;
        }
        st->root = std::move(node);
    } else {
        st->stack.back()->children.push_back(std::move(node));
    }
    st->stack.push_back(raw);
}

void OnEnd(GMarkupParseContext*, const gchar*, gpointer user, GError**) {
    auto* st = static_cast<ParseState*>(user);
    if (!st->stack.empty()) st->stack.pop_back();
}

} // namespace

std::unique_ptr<CMarkupNode> ParseMarkup(const std::string& text, std::string* error) {
    std::string_view body = text;
    if (body.size() >= 3 && static_cast<unsigned char>(body[0]) == 0xEF &&
        static_cast<unsigned char>(body[1]) == 0xBB && static_cast<unsigned char>(body[2]) == 0xBF)
        body.remove_prefix(3);
    GMarkupParser parser{};
    parser.start_element = OnStart;
    parser.end_element = OnEnd;
    ParseState st;
    GMarkupParseContext* ctx = g_markup_parse_context_new(&parser, G_MARKUP_TREAT_CDATA_AS_TEXT, &st, nullptr);
    GError* err = nullptr;
    // The second call catches elements left open; it is skipped after a failure, so err is set
    // once at most.
    bool ok = g_markup_parse_context_parse(ctx, body.data(), static_cast<gssize>(body.size()), &err) &&
              g_markup_parse_context_end_parse(ctx, &err);
    g_markup_parse_context_free(ctx);
    if (!ok || !st.root) {
        if (error) *error = err ? err->message : "no root element";
        if (err) g_error_free(err);
        return nullptr;
    }
    return std::move(st.root);
}
