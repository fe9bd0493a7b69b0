#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/publish/ManifestDocuments.h"
#include "tools/publish/PublishOptions.h"

namespace vrexa::publish {

// Input that cannot be published correctly, or a failure while publishing.
// The text is meant for the person running the publisher. Whenever it is
// thrown, the output folder is as it was before.
class PublishError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PublishResult {
    std::vector<PublishedFile> files;  // in manifest order
    std::uint64_t totalBytes = 0;
    // What was written or replaced, relative to the output folder.
    std::vector<std::filesystem::path> written;
};

// Called after each step that changes what is on the disk ("scanned",
// "staged", "moved <path>"), so that a test can stop or kill the publisher
// between any two of them.
using StepObserver = std::function<void(const std::string& step)>;

// Publishes one package version (or, with nodesOnly, a node list; with
// setCurrent, only a new current manifest) into options.outputDir.
// Everything is checked before anything is written, then staged in a
// temporary folder inside the output folder and moved into place one rename
// at a time: files before the manifests that name them, the current manifest
// last. Killed at any moment, the output folder holds only complete
// manifests naming complete files; a failure part way rolls back what was
// already moved. Files of a published version are never changed. One run at
// a time per output folder (a lock on the folder); the next run removes what
// a killed one left in its temporary folder.
// A missing output folder is refused with a PublishError naming it unless
// options.create (which only publishing honours).
PublishResult Publish(const PublishOptions& options, const StepObserver& observer = {});

// One version of a package as the output folder holds it.
struct PublishedVersion {
    enum class State {
        Current,    // current.xml names it
        Published,  // its manifest is served, another version is current
        FilesOnly,  // a folder of files no manifest names (clients never see it)
        Unreadable  // its manifest does not read as a package manifest
    };
    std::string id;
    State state = State::Published;
    std::size_t files = 0;  // as its manifest lists them
    std::uint64_t bytes = 0;
};

// "current", "published", "files-only", "unreadable".
std::string_view StateName(PublishedVersion::State state);

// The versions of options.packageId in options.outputDir, by id. PublishError
// when the folder is missing, or holds no version of the package.
std::vector<PublishedVersion> ListVersions(const PublishOptions& options);

struct RemovalResult {
    // What was removed, relative to the output folder, in the order removed.
    std::vector<std::filesystem::path> removed;
    // Files of the removed version kept because another version serves them
    // (through a link, or a hard link's other name).
    std::vector<std::filesystem::path> kept;
};

// Removes options.removeVersion of options.packageId, never the current
// version: its manifest, then the manifest's signature, then its files, so
// that at every step (and after a crash at any moment) the output folder
// serves only complete versions. A file that any other published manifest
// still serves is kept. Calls observer after each step ("removed PATH").
// Holds the output folder's lock like a publication.
RemovalResult RemoveVersion(const PublishOptions& options, const StepObserver& observer = {});

}  // namespace vrexa::publish
