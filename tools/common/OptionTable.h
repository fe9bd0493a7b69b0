#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vrexa::tools {

// One command-line option as users see it. A tool keeps all of them in one
// table, from which its parser, its --help, its man page and its shell
// completion are made, so what the program accepts and what it documents
// cannot drift apart.
struct Option {
    std::string name;       // "--partner"
    std::string shortName;  // "-q", or empty
    // What the value is called ("ID"); empty for a switch. "FILE" and "DIR"
    // complete as paths, "TRANSFER_ID" as the stored transfers.
    std::string argument;
    std::string help;      // one or more sentences, wrapped where shown
    std::string variable;  // environment variable that supplies the default, or empty
    bool repeatable = false;
    // Left out of --help, the man page and the completion: options for the
    // build, which installs what they print.
    bool hidden = false;
    // Commands the option belongs to; empty: every command.
    std::vector<std::string> commands;

    bool TakesValue() const { return !argument.empty(); }
    bool AppliesTo(std::string_view command) const;

    // For building table rows: the row with one more property.
    Option Short(std::string letter) const;
    Option From(std::string environmentVariable) const;
    Option Repeatable() const;
    Option Hidden() const;
    Option Only(std::vector<std::string> commandWords) const;
};

// A row for an option that takes a value, and for a switch.
Option Valued(std::string name, std::string argument, std::string help);
Option Switch(std::string name, std::string help);

// The option called name (its long or its short name), or nothing. Hidden
// options are still options.
const Option* FindOption(const std::vector<Option>& table, std::string_view name);

// A command word and what it does.
struct CommandText {
    std::string word;      // "download"
    std::string synopsis;  // what follows the word in the usage lines
    std::string help;
    // What the command's operand completes to, as Option::argument; empty:
    // nothing.
    std::string operand;
};

// An exit status and what it means to a script.
struct ExitText {
    int code;
    std::string meaning;
};

// The whole description of a program's command line, from which its texts
// are rendered.
struct CommandLineText {
    std::string program;
    std::string version;
    std::string summary;      // the man page's one-line NAME
    std::string description;  // paragraphs separated by blank lines
    std::vector<CommandText> commands;
    std::vector<Option> options;
    std::vector<ExitText> exits;
    // Further man page sections: title, then paragraphs.
    std::vector<std::pair<std::string, std::string>> sections;
    // For a program without command words: its usage lines (what follows
    // the program's name), and what its operands complete to.
    std::vector<std::string> synopsis;
    std::string operand;
};

// The option's name as the user may write it: "-q, --quiet", "--partner ID".
std::string OptionLabel(const Option& option);

// The visible rows of an option list as --help shows them: labels from
// column 2, help beside them from `column` (or on the next line when a label
// is too long), wrapped at 79 columns: an 80-column terminal never wraps on
// its own.
std::string OptionsHelp(const std::vector<Option>& options, std::size_t column);

// Text as --help shows it: each paragraph (paragraphs are separated by a
// blank line) wrapped at 79 columns, its later lines indented by `indent`;
// the first line starts at `column`, after what the caller wrote before it.
// A word longer than a line is kept whole.
std::string WrapForHelp(std::string_view text, std::size_t indent = 0, std::size_t column = 0);

// The man page, in roff (the man macros), for `man -l`. Text is escaped, so
// a line of text never reads as a request.
std::string ManPage(const CommandLineText& text);

// A bash completion script: commands, the options of the command typed so
// far, and paths or stored transfer ids where an option or an operand takes
// one. Stored transfer ids come from `PROGRAM list`.
std::string BashCompletion(const CommandLineText& text);

}  // namespace vrexa::tools
