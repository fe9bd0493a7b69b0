#include "transfer/JsonTempFileManifestStoreImpl.h"

#include <string>

#include <boost/property_tree/ptree.hpp>

#include "manifest/DocumentLimits.h"
#include "manifest/JsonDocument.h"
#include "manifest/ManifestException.h"
#include "text/JsonTree.h"

namespace vrexa {

using boost::property_tree::ptree;

void JsonTempFileManifestStoreImpl::Parse(std::istream& stream, ptree& tree) {
    ReadJsonDocument(stream, tree, kStoredTransferLimits);
}

void JsonTempFileManifestStoreImpl::Serialize(const ptree& tree, std::ostream& stream) {
    try {
        const std::string text = JsonTreeText(tree, kStoredJson);
        if (!stream.write(text.data(), static_cast<std::streamsize>(text.size()))) {
            throw ManifestParseException();
        }
    } catch (...) {
        throw ManifestParseException();
    }
}

std::string JsonTempFileManifestStoreImpl::FileName(const std::string& id) { return id + ".json"; }

}  // namespace vrexa
