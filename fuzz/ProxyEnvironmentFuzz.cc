// Proxy settings from the environment: any http_proxy, https_proxy and
// no_proxy values give a proxy that describes itself without credentials
// and picks, for any URL, one of the configured proxies or none.
#include <Poco/Exception.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "fuzz/FuzzInput.h"
#include "http/ManualProxy.h"
#include "http/posix/ProxyFactoryImpl.h"

namespace {

// The password of "scheme://user:password@host", when the text has that shape.
std::string Password(const std::string& proxy) {
    const std::size_t start = proxy.find("://") == std::string::npos ? 0 : proxy.find("://") + 3;
    const std::size_t at = proxy.find('@', start);
    if (at == std::string::npos) return "";
    const std::size_t colon = proxy.find(':', start);
    if (colon == std::string::npos || colon > at) return "";
    return proxy.substr(colon + 1, at - colon - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> parts = vrexa::fuzz::SplitArguments(data, size);
    parts.resize(4);
    const std::map<std::string, std::string> values = {
        {"http_proxy", parts[0]}, {"https_proxy", parts[1]}, {"no_proxy", parts[2]}};
    vrexa::http::posix::ProxyFactoryImpl factory([&](const std::string& name) -> std::optional<std::string> {
        const auto found = values.find(name);
        if (found == values.end() || found->second.empty()) return std::nullopt;
        return found->second;
    });
    const std::shared_ptr<vrexa::http::Proxy> proxy = factory.Create();
    VREXA_FUZZ_CHECK(proxy != nullptr);

    const std::string description = proxy->Describe();
    for (const std::string& configured : {parts[0], parts[1]}) {
        const std::string password = Password(configured);
        // A long password of letters and digits that occurs nowhere else in
        // the settings must not be shown (one with punctuation could match the
        // description's own "https=http://" by chance).
        const bool plain = std::all_of(password.begin(), password.end(),
                                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
        if (password.size() >= 8 && plain && configured.find(password) == configured.rfind(password) &&
            (configured == parts[0] ? parts[1] : parts[0]).find(password) == std::string::npos) {
            VREXA_FUZZ_CHECK(description.find(password) == std::string::npos);
        }
    }

    std::string chosen;
    try {
        chosen = proxy->GetProxyForUrl(parts[3]);
    } catch (const Poco::Exception&) {
        return 0;
    }
    // White space around an environment value is not part of the proxy.
    VREXA_FUZZ_CHECK(chosen.empty() || parts[0].find(chosen) != std::string::npos ||
                     parts[1].find(chosen) != std::string::npos);
    return 0;
}
