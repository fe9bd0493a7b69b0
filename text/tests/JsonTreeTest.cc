#include "text/JsonTree.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>

namespace vrexa::json_tree_test {
namespace {

using boost::property_tree::ptree;

ptree Object(std::initializer_list<std::pair<std::string, std::string>> children) {
    ptree tree;
    for (const auto& [key, value] : children)
        tree.push_back(ptree::value_type(key, ptree(value)));
    return tree;
}

struct FormCase {
    const char* name;
    ptree tree;
    std::string outgoing;  // kOutgoingJson
    std::string stored;    // kStoredJson
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class JsonTreeFormTest : public ::testing::TestWithParam<FormCase> {};

// Analytics receivers and the stored transfer files rely on these exact
// bytes: the two forms differ where the documents always have.
TEST_P(JsonTreeFormTest, WritesTheBytesEachReaderExpects) {
    EXPECT_EQ(JsonTreeText(GetParam().tree, kOutgoingJson), GetParam().outgoing);
    EXPECT_EQ(JsonTreeText(GetParam().tree, kStoredJson), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, JsonTreeFormTest,
    ::testing::Values(FormCase{"EmptyRoot", ptree(), "{}\n", "{}\n"},
                      FormCase{"RootWithOnlyAValue", ptree("v"), "\"v\"\n", "{}\n"},
                      FormCase{"RootMarker", ptree(kJsonEmptyArray), "[]\n", "{}\n"},
                      FormCase{"InnerMarkers", Object({{"o", kJsonEmptyObject}, {"a", kJsonEmptyArray}}),
                               "{\"o\":{},\"a\":[]}\n",
                               std::string("{\"o\":\"") + kJsonEmptyObject + "\",\"a\":\"" + kJsonEmptyArray + "\"}\n"},
                      FormCase{"ArrayOfStrings", Object({{"", "x"}, {"", "y"}}), "[\"x\",\"y\"]\n", "[\"x\",\"y\"]\n"},
                      FormCase{"Escaping", Object({{"p", "/caf\xC3\xA9/\xCE\xA9\t"}}),
                               "{\"p\":\"\\/caf\\u00C3\\u00A9\\/\\u00CE\\u00A9\\t\"}\n",
                               "{\"p\":\"\\/caf\xC3\xA9\\/\\u03A9\\u0009\"}\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Text that is not UTF-8 has no faithful place in a stored record; the
// outgoing form carries any byte.
TEST(JsonTreeTest, OnlyTheStoredFormRefusesTextThatIsNotUtf8) {
    const ptree tree = Object({{"k", "\xFF"}});
    EXPECT_EQ(JsonTreeText(tree, kOutgoingJson), "{\"k\":\"\\u00FF\"}\n");
    EXPECT_THROW(JsonTreeText(tree, kStoredJson), std::invalid_argument);
}

}  // namespace
}  // namespace vrexa::json_tree_test
