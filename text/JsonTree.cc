#include "text/JsonTree.h"

namespace vrexa {
namespace {

using boost::property_tree::ptree;

void AppendString(std::string& out, const std::string& text, const JsonTreeForm& form) {
    out += '"';
    AppendJsonEscaped(out, text, form.escaping);
    out += '"';
}

bool AllUnnamed(const ptree& node) {
    for (const auto& child : node) {
        if (!child.first.empty()) return false;
    }
    return true;
}

// Recursion depth follows the tree's depth; the documents written here are a
// few levels deep, built by this program, never by a peer.
void AppendNode(std::string& out, const ptree& node, bool root, const JsonTreeForm& form) {
    if (node.empty()) {
        const std::string& value = node.data();
        if (root && (form.rootAlwaysObject || value.empty())) {
            out += "{}";
        } else if (form.emptyMarkers && value == kJsonEmptyObject) {
            out += "{}";
        } else if (form.emptyMarkers && value == kJsonEmptyArray) {
            out += "[]";
        } else {
            AppendString(out, value, form);
        }
        return;
    }
    const bool array = AllUnnamed(node);
    out += array ? '[' : '{';
    bool first = true;
    for (const auto& [key, child] : node) {
        if (!first) out += ',';
        first = false;
        if (!array) {
            AppendString(out, key, form);
            out += ':';
        }
        AppendNode(out, child, false, form);
    }
    out += array ? ']' : '}';
}

}  // namespace

std::string JsonTreeText(const ptree& tree, const JsonTreeForm& form) {
    std::string out;
    AppendNode(out, tree, true, form);
    out += '\n';
    return out;
}

}  // namespace vrexa
