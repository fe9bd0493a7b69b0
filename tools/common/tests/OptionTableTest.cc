#include "tools/common/OptionTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/common/tests/CompleteWithBash.h"

namespace vrexa::tools::option_table_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::vector<Option> kSample = {
    Valued("--partner", "ID", "partner id"),
    Valued("--set-current", "VERSION", "only make VERSION, already published, the current one"),
    Switch("--replace",
           "publish a version that is already published once more: its manifests are written anew, but only when "
           "its files are the same bytes"),
    Valued("--sign-key", "FILE", "the secret key"),
    Valued("--node", "NODE", "a download node").Repeatable(),
    Switch("--help", "show this text").Short("-h"),
    Switch("--help-man", "print the man page").Hidden(),
};

// A program without command words, as the publisher is.
CommandLineText Sample() {
    CommandLineText text;
    text.program = "vrexa-publish";
    text.version = "2.0";
    text.summary = "publish a package";
    text.description = "First paragraph.\n\n.A line that looks like a request, and a back\\slash.";
    text.options = kSample;
    text.synopsis = {"--partner ID OUTPUT_DIR", "--help"};
    text.operand = "DIR";
    text.sections = {{"Safety", "Nothing is lost."}};
    text.exits = {{0, "published"}, {2, "wrong command line"}};
    return text;
}

TEST(OptionTableTest, FindsAnOptionByItsLongOrShortName) {
    EXPECT_EQ(FindOption(kSample, "--partner"), &kSample[0]);
    EXPECT_EQ(FindOption(kSample, "-h"), &kSample[5]);
    EXPECT_EQ(FindOption(kSample, "--help-man"), &kSample[6]) << "hidden options are still options";
    EXPECT_EQ(FindOption(kSample, "--part"), nullptr);
    EXPECT_EQ(FindOption(kSample, ""), nullptr) << "an option without a short name has no empty one";
}

// A label short enough has its help beside it from the column; a longer one
// puts the help on the next line; long help wraps within 79 columns; hidden
// options are not shown.
TEST(OptionTableTest, HelpListsTheVisibleOptionsInColumnsWithinTheWidth) {
    const std::string help = OptionsHelp(kSample, 22);
    EXPECT_THAT(help, HasSubstr("  --partner ID        partner id\n"));
    EXPECT_THAT(help, HasSubstr("  --set-current VERSION\n                      only make VERSION"));
    EXPECT_THAT(help, HasSubstr("  -h, --help          show this text\n"));
    EXPECT_THAT(help, HasSubstr("  --node NODE         a download node (repeatable)\n"));
    EXPECT_THAT(help, Not(HasSubstr("--help-man")));
    std::size_t start = 0;
    while (start < help.size()) {
        const std::size_t end = help.find('\n', start);
        EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
        start = end + 1;
    }
    EXPECT_THAT(help, HasSubstr("  --replace           publish a version that is already published once more:\n"
                                "                      its manifests"));
}

TEST(OptionTableTest, HelpNamesTheVariableThatSuppliesTheDefault) {
    const std::vector<Option> options = {
        Switch("--quiet", "print nothing but errors").Short("-q"),
        Valued("--a-very-long-option-name", "[https://]HOST[:PORT]", "where").From("SOME_VARIABLE"),
        Valued("--retry", "N",
               "retries of a transfer waiting on an error that may heal, such as a network failure (default 3)"),
    };
    EXPECT_EQ(OptionsHelp(options, 32),
              "  -q, --quiet                   print nothing but errors\n"
              "  --a-very-long-option-name [https://]HOST[:PORT]\n"
              "                                where [$SOME_VARIABLE]\n"
              "  --retry N                     retries of a transfer waiting on an error that\n"
              "                                may heal, such as a network failure (default 3)\n");
}

TEST(OptionTableTest, WrapsParagraphsWithinTheWidthAfterWhatStandsBefore) {
    const std::string text(40, 'a');
    EXPECT_EQ(WrapForHelp(text + " " + text + "\n\n" + "b c"), text + "\n" + text + "\n\nb c\n");
    const std::string word(30, 'w');
    EXPECT_EQ(WrapForHelp("x " + word + " " + word, 4, 60), "x\n    " + word + " " + word + "\n");
    EXPECT_EQ(WrapForHelp(std::string(90, 'l')), std::string(90, 'l') + "\n") << "a long word stays whole";
}

TEST(OptionTableTest, ManPageIsRoffWithEscapedText) {
    const std::string man = ManPage(Sample());
    EXPECT_EQ(man.rfind(".TH VREXA-PUBLISH 1 \"\" \"vrexa\\-publish 2.0\" \"User Commands\"\n", 0), 0u) << man;
    EXPECT_THAT(man, HasSubstr(".SH NAME\nvrexa\\-publish \\- publish a package\n"));
    EXPECT_THAT(man, HasSubstr(".SH SYNOPSIS\n.B vrexa\\-publish\n\\-\\-partner ID OUTPUT_DIR\n.br\n"
                               ".B vrexa\\-publish\n\\-\\-help\n.br\n"));
    EXPECT_THAT(man, HasSubstr(".PP\nFirst paragraph.\n.PP\n\\&.A line that looks like a request"));
    EXPECT_THAT(man, HasSubstr("back\\eslash."));
    EXPECT_THAT(man, HasSubstr(".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nshow this text\n"));
    EXPECT_THAT(man, HasSubstr(".TP\n\\fB\\-\\-node\\fR \\fINODE\\fR\na download node May be given more than once.\n"));
    EXPECT_THAT(man, Not(HasSubstr("help\\-man")));
    EXPECT_THAT(man, Not(HasSubstr(".SH COMMANDS"))) << "a program without command words lists none";
    EXPECT_THAT(man, HasSubstr(".SH SAFETY\n.PP\nNothing is lost.\n.SH EXIT STATUS\n.TP\n.B 0\npublished\n"));
}

TEST(OptionTableTest, ManPageNeverStartsATextLineWithARequest) {
    CommandLineText text;
    text.program = "tool";
    text.description = ".starts like a request\n\n'and a quote";
    const std::string page = ManPage(text);
    EXPECT_NE(page.find("\n\\&.starts like a request\n"), std::string::npos) << page;
    EXPECT_NE(page.find("\n\\&'and a quote\n"), std::string::npos) << page;
}

class OperandCompletionTest : public vrexa::testing::CompleteWithBash {};

// A program without command words: its options, paths only where a value or
// an operand is one.
TEST_F(OperandCompletionTest, OffersTheVisibleOptionsAndPathsWhereTheyFit) {
    Load("vrexa-publish", BashCompletion(Sample()));
    struct Case {
        std::vector<std::string> words;
        std::string offered;
    };
    const std::vector<Case> cases = {
        {{"vrexa-publish", "--s"}, "--set-current --sign-key"},
        {{"vrexa-publish", "--"}, "--help --node --partner --replace --set-current --sign-key"},
        {{"vrexa-publish", "--sign-key", "k"}, "key.pub"},
        {{"vrexa-publish", "--partner", "s"}, ""},
        {{"vrexa-publish", "--partner", "p", ""}, "sub"},
        {{"vrexa-publish", "--partner=p", "s"}, "sub"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Complete(c.words), c.offered) << ::testing::PrintToString(c.words);
}

}  // namespace
}  // namespace vrexa::tools::option_table_test
