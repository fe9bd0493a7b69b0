#include "tools/common/OptionTable.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace vrexa::tools {
namespace {

constexpr std::size_t kWidth = 79;

std::string HelpWithVariable(const Option& option) {
    std::string help = option.help;
    if (option.repeatable) help += " (repeatable)";
    if (!option.variable.empty()) help += " [$" + option.variable + "]";
    return help;
}

// Words of text laid out from column indent, never past kWidth unless one
// word alone is longer; the first line continues whatever out ends with.
void AppendWrapped(std::string& out, std::string_view text, std::size_t indent, std::size_t column) {
    std::istringstream words{std::string(text)};
    std::string word;
    bool first = true;
    while (words >> word) {
        if (!first && column + 1 + word.size() > kWidth) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (!first) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        first = false;
    }
    out += '\n';
}

// Text for roff: backslashes and minus signs escaped (so that options can be
// copied from the rendered page), and a line never starts as a request.
std::string Roff(const std::string& text) {
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        lineStart = c == '\n';
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::string> Paragraphs(const std::string& text) {
    std::vector<std::string> paragraphs;
    std::string current;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            if (!current.empty()) paragraphs.push_back(current);
            current.clear();
            continue;
        }
        current += current.empty() ? line : " " + line;
    }
    if (!current.empty()) paragraphs.push_back(current);
    return paragraphs;
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// The bash function's name: letters, digits and underscores only.
std::string ShellName(const std::string& program) {
    std::string name = "_";
    for (char c : program)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// compgen for an argument of this kind, or empty when nothing completes it.
std::string CompletionFor(const std::string& argument, const std::string& program) {
    if (argument == "FILE") return "compgen -f -- \"$cur\"";
    if (argument == "DIR") return "compgen -d -- \"$cur\"";
    if (argument == "TRANSFER_ID") {
        return "compgen -W \"$(" + program + " list 2>/dev/null | cut -f1)\" -- \"$cur\"";
    }
    return {};
}

// The names the user may type for an option, as a case pattern.
std::string NamePattern(const Option& option) {
    return option.shortName.empty() ? option.name : option.shortName + "|" + option.name;
}

// The completion of a program with command words: the options offered are
// those of the command typed so far.
void AppendCommandCompletion(std::ostringstream& out, const CommandLineText& text) {
    // The command typed so far: the first word that is not an option or an
    // option's value.
    out << "    local command= i word\n";
    out << "    for (( i = 1; i < COMP_CWORD; i++ )); do\n";
    out << "        word=${COMP_WORDS[i]}\n";
    out << "        case $word in\n";
    std::string valued;
    for (const Option& option : text.options) {
        if (option.TakesValue()) valued += (valued.empty() ? "" : "|") + NamePattern(option);
    }
    if (!valued.empty()) out << "            " << valued << ") (( i++ )) ;;\n";
    out << "            -*) ;;\n";
    out << "            *) command=$word; break ;;\n";
    out << "        esac\n";
    out << "    done\n";
    out << "    if [[ $cur == -* ]]; then\n";
    out << "        local options=\n";
    out << "        case $command in\n";
    for (const CommandText& command : text.commands) {
        std::string names;
        for (const Option& option : text.options) {
            if (option.hidden || !option.AppliesTo(command.word)) continue;
            names += (names.empty() ? "" : " ") + option.name;
            if (!option.shortName.empty()) names += " " + option.shortName;
        }
        out << "            " << command.word << ") options=\"" << names << "\" ;;\n";
    }
    std::string common;
    for (const Option& option : text.options) {
        if (!option.hidden && option.commands.empty()) common += (common.empty() ? "" : " ") + option.name;
    }
    out << "            *) options=\"" << common << "\" ;;\n";
    out << "        esac\n";
    out << "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n";
    out << "        return 0\n";
    out << "    fi\n";
    std::string commands;
    for (const CommandText& command : text.commands)
        commands += (commands.empty() ? "" : " ") + command.word;
    out << "    case $command in\n";
    out << "        '') COMPREPLY=($(compgen -W \"" << commands << "\" -- \"$cur\")) ;;\n";
    for (const CommandText& command : text.commands) {
        const std::string complete = CompletionFor(command.operand, text.program);
        if (!complete.empty()) out << "        " << command.word << ") COMPREPLY=($(" << complete << ")) ;;\n";
    }
    out << "    esac\n";
}

// The completion of a program without command words: every option, and the
// operands.
void AppendOperandCompletion(std::ostringstream& out, const CommandLineText& text) {
    std::string names;
    for (const Option& option : text.options) {
        if (option.hidden) continue;
        names += (names.empty() ? "" : " ") + option.name;
        if (!option.shortName.empty()) names += " " + option.shortName;
    }
    out << "    if [[ $cur == -* ]]; then\n";
    out << "        COMPREPLY=($(compgen -W \"" << names << "\" -- \"$cur\"))\n";
    out << "        return 0\n";
    out << "    fi\n";
    const std::string complete = CompletionFor(text.operand, text.program);
    if (!complete.empty()) out << "    COMPREPLY=($(" << complete << "))\n";
}

}  // namespace

bool Option::AppliesTo(std::string_view command) const {
    return commands.empty() || std::find(commands.begin(), commands.end(), command) != commands.end();
}

Option Option::Short(std::string letter) const {
    Option row = *this;
    row.shortName = std::move(letter);
    return row;
}

Option Option::From(std::string environmentVariable) const {
    Option row = *this;
    row.variable = std::move(environmentVariable);
    return row;
}

Option Option::Repeatable() const {
    Option row = *this;
    row.repeatable = true;
    return row;
}

Option Option::Hidden() const {
    Option row = *this;
    row.hidden = true;
    return row;
}

Option Option::Only(std::vector<std::string> commandWords) const {
    Option row = *this;
    row.commands = std::move(commandWords);
    return row;
}

Option Valued(std::string name, std::string argument, std::string help) {
    Option row;
    row.name = std::move(name);
    row.argument = std::move(argument);
    row.help = std::move(help);
    return row;
}

Option Switch(std::string name, std::string help) { return Valued(std::move(name), "", std::move(help)); }

const Option* FindOption(const std::vector<Option>& table, std::string_view name) {
    for (const Option& option : table) {
        if (option.name == name || (!option.shortName.empty() && option.shortName == name)) return &option;
    }
    return nullptr;
}

std::string OptionLabel(const Option& option) {
    std::string label = option.shortName.empty() ? option.name : option.shortName + ", " + option.name;
    if (option.TakesValue()) label += " " + option.argument;
    return label;
}

std::string WrapForHelp(std::string_view text, std::size_t indent, std::size_t column) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\n\n", start);
        if (end == std::string_view::npos) end = text.size();
        if (!out.empty()) out += '\n';
        AppendWrapped(out, text.substr(start, end - start), indent, out.empty() ? column : 0);
        start = end + 2;
    }
    return out;
}

std::string OptionsHelp(const std::vector<Option>& options, std::size_t column) {
    std::string out;
    for (const Option& option : options) {
        if (option.hidden) continue;
        const std::string label = "  " + OptionLabel(option);
        // The first help line goes beside the label when two spaces still
        // part them.
        if (label.size() + 2 <= column) {
            out += label + std::string(column - label.size(), ' ');
        } else {
            out += label + "\n" + std::string(column, ' ');
        }
        out += WrapForHelp(HelpWithVariable(option), column, column);
    }
    return out;
}

std::string ManPage(const CommandLineText& text) {
    std::ostringstream out;
    out << ".TH " << Upper(text.program) << " 1 \"\" \"" << Roff(text.program + " " + text.version)
        << "\" \"User Commands\"\n";
    // Option names and variables are looked up as typed: neither hyphenated
    // nor stretched.
    out << ".nh\n.ad l\n";
    out << ".SH NAME\n" << Roff(text.program) << " \\- " << Roff(text.summary) << "\n";
    out << ".SH SYNOPSIS\n";
    for (const CommandText& command : text.commands) {
        out << ".B " << Roff(text.program + " " + command.word) << "\n";
        if (!command.synopsis.empty()) out << Roff(command.synopsis) << "\n";
        out << ".br\n";
    }
    for (const std::string& line : text.synopsis) {
        out << ".B " << Roff(text.program) << "\n" << Roff(line) << "\n.br\n";
    }
    out << ".SH DESCRIPTION\n";
    for (const std::string& paragraph : Paragraphs(text.description))
        out << ".PP\n" << Roff(paragraph) << "\n";
    if (!text.commands.empty()) {
        out << ".SH COMMANDS\n";
        for (const CommandText& command : text.commands) {
            out << ".TP\n.B " << Roff(command.word) << "\n" << Roff(command.help) << "\n";
        }
    }
    out << ".SH OPTIONS\n";
    for (const Option& option : text.options) {
        if (option.hidden) continue;
        out << ".TP\n";
        if (!option.shortName.empty()) out << "\\fB" << Roff(option.shortName) << "\\fR, ";
        out << "\\fB" << Roff(option.name) << "\\fR";
        if (option.TakesValue()) out << " \\fI" << Roff(option.argument) << "\\fR";
        out << "\n" << Roff(option.help);
        if (!option.variable.empty()) out << " Default: the environment variable \\fB" << option.variable << "\\fR.";
        if (option.repeatable) out << " May be given more than once.";
        out << "\n";
    }
    for (const auto& [title, body] : text.sections) {
        out << ".SH " << Roff(Upper(title)) << "\n";
        for (const std::string& paragraph : Paragraphs(body))
            out << ".PP\n" << Roff(paragraph) << "\n";
    }
    if (!text.exits.empty()) {
        out << ".SH EXIT STATUS\n";
        for (const ExitText& exit : text.exits) {
            out << ".TP\n.B " << exit.code << "\n" << Roff(exit.meaning) << "\n";
        }
    }
    return out.str();
}

std::string BashCompletion(const CommandLineText& text) {
    const std::string function = ShellName(text.program);
    std::ostringstream out;
    out << "# bash completion for " << text.program << "\n";
    out << function << "() {\n";
    out << "    local cur=${COMP_WORDS[COMP_CWORD]} prev=\n";
    out << "    (( COMP_CWORD > 0 )) && prev=${COMP_WORDS[COMP_CWORD-1]}\n";
    out << "    COMPREPLY=()\n";
    // The value of an option that takes one.
    out << "    case $prev in\n";
    for (const Option& option : text.options) {
        if (!option.TakesValue()) continue;
        out << "        " << NamePattern(option) << ")";
        const std::string complete = CompletionFor(option.argument, text.program);
        if (!complete.empty()) out << " COMPREPLY=($(" << complete << "));";
        out << " return 0 ;;\n";
    }
    out << "    esac\n";
    if (text.commands.empty()) {
        AppendOperandCompletion(out, text);
    } else {
        AppendCommandCompletion(out, text);
    }
    out << "    return 0\n";
    out << "}\n";
    // Paths are quoted as bash quotes file names, and folders end in "/".
    out << "complete -o filenames -F " << function << " " << text.program << "\n";
    return out.str();
}

}  // namespace vrexa::tools
