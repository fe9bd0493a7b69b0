#include "tools/publish/PublishedTree.h"

#include <system_error>

#include <boost/property_tree/xml_parser.hpp>

#include "manifest/StandardPackageManifest.h"
#include "manifest/XmlDocument.h"
#include "tools/publish/PublishMessages.h"
#include "tools/publish/Publisher.h"

namespace vrexa::publish {

namespace fs = std::filesystem;

VersionPaths::VersionPaths(const PublishOptions& options, const std::string& versionId)
    : folder(fs::path("packages") / options.partnerId / options.packageId / versionId),
      manifest(fs::path("manifests") / options.packageId / (versionId + ".xml")),
      current(fs::path("manifests") / options.packageId / (std::string(kCurrentName) + ".xml")),
      nodeList(fs::path("nodes") / (options.partnerId + ".xml")) {}

boost::property_tree::ptree ReadXmlFile(const fs::path& path) {
    boost::property_tree::ptree tree;
    boost::property_tree::read_xml(path.string(), tree);
    return tree;
}

boost::property_tree::ptree ReadXmlFileAsTheEngine(const fs::path& path) {
    boost::property_tree::ptree tree = ReadXmlFile(path);
    LiftAttributes(tree);
    return tree;
}

void RequireOutputFolder(const fs::path& output, bool mayCreate, bool create) {
    std::error_code error;
    if (fs::exists(output, error) || (mayCreate && create)) {
        return;
    }
    throw PublishError("the output folder " + Describe(output) + " does not exist" +
                       (mayCreate ? "; --create makes it" : ""));
}

std::string CurrentVersion(const fs::path& currentManifest) {
    std::error_code error;
    if (!fs::exists(currentManifest, error)) {
        return {};
    }
    try {
        StandardPackageManifest manifest;
        manifest.Read(ReadXmlFileAsTheEngine(currentManifest));
        return manifest.GetVersionId();
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace vrexa::publish
