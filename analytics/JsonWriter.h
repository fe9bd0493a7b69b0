#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include <boost/property_tree/ptree.hpp>

#include "text/JsonTree.h"

namespace vrexa {

// Every JSON document that leaves the process (analytics posts, log lines)
// is written in one form: compact, its strings escaped byte by byte
// (kOutgoingJson, text/JsonTree.h, which gives the shapes).

// Writes tree as one compact JSON document followed by one line feed.
void WriteJson(std::ostream& out, const boost::property_tree::ptree& tree);

// The same document as a string (with its final line feed).
std::string ToJson(const boost::property_tree::ptree& tree);

// A floating-point value as documents carry it: general format, 16 significant
// digits, independent of the process locale ("0.25", "1e+20").
std::string FormatJsonDouble(double value);

}  // namespace vrexa
