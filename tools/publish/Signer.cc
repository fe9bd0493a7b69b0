#include "tools/publish/Signer.h"

#include <chrono>
#include <fstream>
#include <system_error>

#include "manifest/TrustedComment.h"
#include "tools/publish/PublishFiles.h"
#include "tools/publish/Publisher.h"
#include "tools/publish/PublishMessages.h"

namespace vrexa::publish {

namespace fs = std::filesystem;

fs::path SignatureOf(const fs::path& document) {
    fs::path signature = document;
    signature += std::string(kSignatureSuffix);
    return signature;
}

Signer::Signer(const PublishOptions& options) {
    std::ifstream in(options.signKey, std::ios::binary);
    std::string text;
    char buffer[4096];
    while (in && text.size() <= kMaxMinisignFileBytes) {
        in.read(buffer, sizeof buffer);
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    if (!in.eof()) {
        throw PublishError("cannot read the secret key " + Describe(options.signKey));
    }
    try {
        if (MinisignSecretKeyIsEncrypted(text) && options.signPassword.empty()) {
            throw PublishError("the secret key " + Describe(options.signKey) +
                               " is encrypted: give its password in VREXA_SIGN_PASSWORD");
        }
        key_ = ParseMinisignSecretKey(text, options.signPassword);
    } catch (const MinisignFormatError& failure) {
        throw PublishError("the secret key " + Describe(options.signKey) + " cannot be used: " + failure.what());
    }
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    serial_ = options.serial ? *options.serial : static_cast<std::uint64_t>(now);
    expires_ = now + static_cast<std::int64_t>(options.expiresDays) * 86400;
}

void Signer::Write(const fs::path& path, const std::string& text, const std::string& id,
                   const std::string& version) const {
    TrustedComment comment;
    comment.kind = version.empty() ? "nodes" : "package";
    comment.id = id;
    comment.version = version;
    comment.serial = serial_;
    comment.expires = expires_;
    WriteTextFile(path, SignMinisign(key_, text, FormatTrustedComment(comment), "signature from vrexa-publish"));
}

void CheckSignedReplaced(const std::optional<Signer>& signer, const fs::path& document) {
    std::error_code error;
    if (!signer && fs::exists(fs::symlink_status(SignatureOf(document), error))) {
        throw PublishError(Describe(document) + " is signed; give --sign-key to write it anew with a signature");
    }
}

}  // namespace vrexa::publish
