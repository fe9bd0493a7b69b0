// vrexa-publish: turns a folder of files into a published package version;
// see HelpText() for the command line.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tools/publish/PublishOptions.h"
#include "tools/publish/Publisher.h"

namespace {

// One line a path, as it stands under the output folder.
void PrintPaths(const std::filesystem::path& output, const std::vector<std::filesystem::path>& paths) {
    for (const auto& path : paths) {
        std::cout << "  " << (output / path).string() << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vrexa::publish;
    std::vector<std::string> args(argv + 1, argv + argc);
    CommandLine line;
    try {
        line = ParseCommandLine(args);
    } catch (const UsageError& error) {
        std::cerr << "vrexa-publish: " << error.what() << "\nTry 'vrexa-publish --help'.\n";
        return 2;
    }
    if (line.help || line.manPage || line.completion || line.programVersion) {
        std::cout << (line.help         ? HelpText()
                      : line.manPage    ? ManPageText()
                      : line.completion ? CompletionText()
                                        : ProgramVersionText());
        return 0;
    }
    PublishOptions& options = line.options;
    if (options.list) {
        try {
            for (const PublishedVersion& version : ListVersions(options)) {
                const bool counted = version.state == PublishedVersion::State::Current ||
                                     version.state == PublishedVersion::State::Published;
                std::cout << version.id << '\t' << StateName(version.state) << '\t'
                          << (counted ? std::to_string(version.files) : "-") << '\t'
                          << (counted ? std::to_string(version.bytes) : "-") << '\n';
            }
        } catch (const std::exception& error) {
            std::cerr << "vrexa-publish: " << error.what() << '\n';
            return 1;
        }
        return 0;
    }
    if (!options.removeVersion.empty()) {
        try {
            const RemovalResult result = RemoveVersion(options);
            std::cout << "removed version " << options.removeVersion << " of package " << options.packageId << ":\n";
            PrintPaths(options.outputDir, result.removed);
            if (!result.kept.empty()) {
                std::cout << "kept, since another version serves them:\n";
                PrintPaths(options.outputDir, result.kept);
            }
        } catch (const std::exception& error) {
            std::cerr << "vrexa-publish: " << error.what() << '\n';
            return 1;
        }
        return 0;
    }
    if (const char* password = std::getenv("VREXA_SIGN_PASSWORD")) {
        options.signPassword = password;
    }
    try {
        PublishResult result = Publish(options);
        if (!options.setCurrent.empty()) {
            std::cout << "version " << options.setCurrent << " of package " << options.packageId
                      << " is now the current one\n";
        } else if (!options.nodesOnly) {
            std::cout << "published package " << options.packageId << " version " << options.versionId << ": "
                      << result.files.size() << " files, " << result.totalBytes << " bytes\n";
        }
        PrintPaths(options.outputDir, result.written);
    } catch (const std::exception& error) {
        std::cerr << "vrexa-publish: " << error.what() << "\nNothing was published.\n";
        return 1;
    }
    return 0;
}
