#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <boost/property_tree/ptree.hpp>

#include "tools/publish/PublishOptions.h"

// Where things lie in a published tree, and reading its documents back as
// the engine reads them.
namespace vrexa::publish {

// The version id that names the current-version manifest.
inline constexpr std::string_view kCurrentName = "current";

// Where one version of the package of `options` lies, relative to the
// output folder.
struct VersionPaths {
    VersionPaths(const PublishOptions& options, const std::string& versionId);

    std::filesystem::path folder;    // packages/PARTNER/PACKAGE/VERSION
    std::filesystem::path manifest;  // manifests/PACKAGE/VERSION.xml
    std::filesystem::path current;   // manifests/PACKAGE/current.xml
    std::filesystem::path nodeList;  // nodes/PARTNER.xml
};

boost::property_tree::ptree ReadXmlFile(const std::filesystem::path& path);

// The engine reads an attribute exactly like a child element of the same
// name and value, and so does the publisher when it reads a document back.
boost::property_tree::ptree ReadXmlFileAsTheEngine(const std::filesystem::path& path);

// PublishError naming the output folder when it does not exist; with
// mayCreate the sentence says that --create makes it, and with create the
// folder is left for the run to make.
void RequireOutputFolder(const std::filesystem::path& output, bool mayCreate, bool create);

// The version id the current manifest names; empty when there is none or it
// cannot be read.
std::string CurrentVersion(const std::filesystem::path& currentManifest);

}  // namespace vrexa::publish
