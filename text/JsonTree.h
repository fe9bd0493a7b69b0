#pragma once

#include <string>

#include <boost/property_tree/ptree.hpp>

#include "text/JsonEscape.h"

namespace vrexa {

// The one writer of JSON documents from property trees. Every value is a
// string; the output is compact, one document followed by one line feed.
//
// Shape of a tree node:
//   children, all unnamed                 -> [ ... ]
//   other children                        -> { "key": ..., ... } (a node's own
//                                            value is dropped when it has children)
//   no children                           -> "value"
//   root without children                 -> {} (see JsonTreeForm)
//   value kJsonEmptyObject / kJsonEmptyArray, no children -> {} / [] (see JsonTreeForm)
//
// The documents that leave the process and the stored transfer records have
// each kept one form since their first version; their readers rely on the
// bytes, so the differences are kept, named below, rather than evened out.
struct JsonTreeForm {
    JsonEscaping escaping;
    // Whether the values kJsonEmptyObject and kJsonEmptyArray stand for {}
    // and []; otherwise they are strings like any other.
    bool emptyMarkers;
    // Whether a root without children is {} whatever its value; otherwise
    // only when its value is empty (or a marker), and its value string else.
    bool rootAlwaysObject;
};

// Analytics posts and log lines: pure ASCII whatever bytes they carry.
inline constexpr JsonTreeForm kOutgoingJson{JsonEscaping::PerByte, true, false};
// Stored transfer records: UTF-8 text (std::invalid_argument for text that
// is not), always an object at the root.
inline constexpr JsonTreeForm kStoredJson{JsonEscaping::WideCharacters, false, true};

// Tree values that stand for an empty object and an empty array.
inline constexpr const char* kJsonEmptyObject = "boost::property_tree::json_parser::empty_object";
inline constexpr const char* kJsonEmptyArray = "boost::property_tree::json_parser::empty_array";

// The document, with its final line feed.
std::string JsonTreeText(const boost::property_tree::ptree& tree, const JsonTreeForm& form);

}  // namespace vrexa
