#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "tests/support/CommandOutput.h"
#include "tests/support/TestFolder.h"

namespace vrexa::testing {

// Runs a generated completion script the way bash does on a Tab press, in a
// folder with a file "key.pub" and a folder "sub" to complete.
class CompleteWithBash : public ::testing::Test {
protected:
    // Skips the test when bash is missing.
    void Load(const std::string& program, const std::string& script) {
        if (RunCommand("command -v bash").first != 0) GTEST_SKIP() << "bash is not installed";
        function_ = "_";
        for (char c : program)
            function_ += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        script_ = folder_.Put(program + ".bash", script);
        folder_.Put("files/key.pub");
        folder_.Put("files/sub/inner");
    }

    // The words offered, sorted and joined by spaces, for a command line whose
    // last word is being completed.
    std::string Complete(const std::vector<std::string>& words) {
        std::string array;
        for (const std::string& word : words)
            array += " '" + word + "'";
        const std::string command = "cd " + folder_ / "files" + " && bash -c 'source " + script_ +
                                    " && COMP_WORDS=(\"$@\") && COMP_CWORD=$(( $# - 1 )) && " + function_ +
                                    " && printf \"%s\\n\" \"${COMPREPLY[@]}\" | sort | paste -sd \" \"' _" + array;
        const auto [code, output] = RunCommand(command);
        EXPECT_EQ(code, 0) << output;
        return output.empty() ? output : output.substr(0, output.size() - 1);
    }

private:
    testsupport::TestFolder folder_;
    std::string script_;
    std::string function_;
};

}  // namespace vrexa::testing
