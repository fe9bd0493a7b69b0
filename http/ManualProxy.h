#pragma once

#include <optional>
#include <string>
#include <vector>

#include "http/Proxy.h"

namespace vrexa::http {

// One proxy of a proxy list: for one scheme ("http=p1:80") or, without a scheme,
// for every scheme ("p0:8080"). The proxy text is kept as given.
struct ProxyEntry {
    std::optional<std::string> scheme;  // nullopt: the generic proxy
    std::string proxy;
};

// How bypass patterns compare with host names.
enum class BypassMatch { CaseSensitive, IgnoreCase };

// The entries of a proxy list text ("p0:8080", "http=p1:80;https=p2:443"): split
// at every ",", ";" and space, empty tokens dropped; a token with "=" names its
// scheme before the first "=".
std::vector<ProxyEntry> ParseProxyList(const std::string& proxyList);

// The proxy for url from the proxies and a bypass list ("*.lan;10.*"): the
// scheme's own proxy (the first for "https" when url is https, else for "http"),
// else the first generic one, else "" (direct); "" as well when the host is
// bypassed. Throws Poco::SyntaxException for a URL that cannot be parsed or has
// no scheme, and for a bypass pattern that is not a valid expression.
std::string SelectProxy(const std::string& url, const std::vector<ProxyEntry>& proxies, const std::string& bypassList,
                        BypassMatch match = BypassMatch::CaseSensitive);
std::string SelectProxy(const std::string& url, const std::string& proxyList, const std::string& bypassList);

// True when one of the bypass list's patterns matches the whole host; "*"
// matches any text, "." only a dot.
bool IsBypassed(const std::string& host, const std::string& bypassList, BypassMatch match = BypassMatch::CaseSensitive);

// A proxy as it may be shown in logs: the user-info of "scheme://user:password@host"
// (or "user:password@host") replaced by "***".
std::string MaskUserInfo(const std::string& proxy);

// A fixed proxy list with a bypass list.
class ManualProxy : public Proxy {
public:
    // From list texts, as the platform's proxy settings give them.
    ManualProxy(const std::string& proxyList, std::string bypassList);
    // From proxies already separated, whose texts are never split again.
    ManualProxy(std::vector<ProxyEntry> proxies, std::string bypassList, BypassMatch match);

    // The proxy list as configured ("http=p1:80;https=p2:443"; entries joined by
    // ";"), with every user-info masked.
    std::string Describe() const override { return description_; }
    std::string GetProxyForUrl(const std::string& url) const override {
        return SelectProxy(url, proxies_, bypassList_, match_);
    }

    const std::vector<ProxyEntry>& GetProxies() const { return proxies_; }
    const std::string& GetBypassList() const { return bypassList_; }

private:
    const std::vector<ProxyEntry> proxies_;
    const std::string bypassList_;
    const BypassMatch match_;
    const std::string description_;
};

}  // namespace vrexa::http
