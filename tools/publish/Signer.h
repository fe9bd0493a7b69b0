#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "manifest/Minisign.h"
#include "tools/publish/PublishOptions.h"

namespace vrexa::publish {

inline constexpr std::string_view kSignatureSuffix = ".minisig";

// Where the signature of a document lies: beside it, DOCUMENT.minisig.
std::filesystem::path SignatureOf(const std::filesystem::path& document);

// Signs the documents of one run, all with the same serial and expiry. The
// key is read and opened before anything is written, so a wrong password or
// a damaged key changes nothing.
class Signer {
public:
    explicit Signer(const PublishOptions& options);

    // Writes the signature of text, a package manifest (version given) or a
    // node list (version empty) of id, to path.
    void Write(const std::filesystem::path& path, const std::string& text, const std::string& id,
               const std::string& version) const;

private:
    MinisignSecretKey key_;
    std::uint64_t serial_ = 0;
    std::int64_t expires_ = 0;
};

// Without a key, a document that is signed now must not be replaced: its
// old signature would then stand beside another document, and every client
// that checks signatures would refuse it.
void CheckSignedReplaced(const std::optional<Signer>& signer, const std::filesystem::path& document);

}  // namespace vrexa::publish
