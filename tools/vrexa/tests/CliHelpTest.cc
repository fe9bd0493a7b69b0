#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/CommandOutput.h"
#include "tests/support/TestFolder.h"
#include "tools/common/tests/CompleteWithBash.h"
#include "tools/vrexa/CliOptions.h"

namespace vrexa::cli::cli_help_test {
namespace {

using testing::RunCommand;
using testsupport::TestFolder;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(CliHelpTest, TheHelpFitsAnEightyColumnTerminalAndListsEveryCommandAndExitStatus) {
    const std::string help = HelpText();
    for (const std::string& line : Lines(help))
        EXPECT_LT(line.size(), 80u) << line;
    for (const char* shown : {"  vrexa download [options] --partner ID --package ID [--version ID] DEST",
                              "  vrexa prune    [--older-than DAYS]", "  --host [https://]HOST[:PORT]  manifest host",
                              "  -q, --quiet ", "  130   interrupted", "  prune      forget every stored"}) {
        EXPECT_NE(help.find(shown), std::string::npos) << shown << "\nin:\n" << help;
    }
    // The page the build makes is not offered to users.
    EXPECT_EQ(help.find("--help-man"), std::string::npos);
}

// The page is checked by the formatter itself, with every warning on.
TEST(CliHelpTest, TheManPageFormatsWithoutWarnings) {
    if (RunCommand("command -v groff").first != 0) GTEST_SKIP() << "groff is not installed";
    TestFolder folder;
    const std::string page = folder.Put("vrexa.1", ManPageText());
    const auto [code, output] = RunCommand("groff -man -ww -z -Tutf8 " + page);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(output, "");
    const auto [rendered, text] = RunCommand("MANWIDTH=80 man -l " + page + " | col -b | tr -s ' \t' ' '");
    ASSERT_EQ(rendered, 0) << text;
    for (const char* shown : {"vrexa - download packages", "EXIT STATUS", "--trusted-key FILE",
                              "May be given more than once.", "VREXA_MANIFEST_HOST"}) {
        EXPECT_NE(text.find(shown), std::string::npos) << shown << "\nin:\n" << text;
    }
}

class CommandCompletionTest : public testing::CompleteWithBash {};

TEST_F(CommandCompletionTest, OffersCommandsOptionsOfTheCommandAndPaths) {
    Load("vrexa", CompletionText());
    struct Case {
        std::vector<std::string> words;
        std::string offered;
    };
    const std::vector<Case> cases = {
        {{"vrexa", "d"}, "download"},
        {{"vrexa", "download", "--pa"}, "--package --parallel --partner"},
        {{"vrexa", "prune", "--o"}, "--older-than"},
        {{"vrexa", "list", "--o"}, ""},
        {{"vrexa", "download", "--cacert", "k"}, "key.pub"},
        {{"vrexa", "download", "--partner", "s"}, ""},
        {{"vrexa", "download", "--partner", "p", "s"}, "sub"},
        // An option's value is not taken for the command.
        {{"vrexa", "--partner", "list", "d"}, "download"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Complete(c.words), c.offered) << ::testing::PrintToString(c.words);
}

}  // namespace
}  // namespace vrexa::cli::cli_help_test
