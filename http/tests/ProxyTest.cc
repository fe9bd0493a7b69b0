#include <gtest/gtest.h>

#include <Poco/Exception.h>

#include <map>

#include "http/ManualProxy.h"
#include "http/posix/ProxyFactoryImpl.h"

namespace vrexa::http::proxy_test {
namespace {

TEST(SelectProxyTest, PicksTheSchemesProxyElseTheGenericOne) {
    struct Case {
        std::string proxyList;
        std::string url;
        std::string expected;
    };
    const Case cases[] = {
        {"p0:8080", "http://a.example/x", "p0:8080"},
        {"p0:8080", "https://a.example/x", "p0:8080"},
        {"http=p1:80;https=p2:443", "http://a.example/x", "p1:80"},
        {"http=p1:80;https=p2:443", "https://a.example/x", "p2:443"},
        {"http=p1:80;https=p2:443", "ftp://a.example/x", "p1:80"},  // other schemes count as http
        {"https=p2:443", "http://a.example/x", ""},
        {"https=p2:443 p0:8080", "http://a.example/x", "p0:8080"},
        {"p0:8080, https=p2:443", "https://a.example/x", "p2:443"},
        {"http=p1:80;http=p3:80;p4:1;p5:2", "http://a.example/x", "p1:80"},  // the first of each kind
        {"ftp=p6:21", "ftp://a.example/x", ""},
        {"", "http://a.example/x", ""},
        {" ;, ", "http://a.example/x", ""},
        {":", "http://a.example/x", ""},
        {"::", "http://a.example/x", ""},
        {"http=", "http://a.example/x", ""},
        {"http://p7:3128", "http://a.example/x", "http://p7:3128"},  // handed over unchanged
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SelectProxy(c.url, c.proxyList, ""), c.expected) << c.proxyList << " for " << c.url;
    }
}

TEST(SelectProxyTest, BypassPatternsMatchWholeHostsCaseSensitively) {
    struct Case {
        std::string bypassList;
        std::string host;
        bool bypassed;
    };
    const Case cases[] = {
        {"*.lan;10.*", "srv.lan", true},
        {"*.lan;10.*", "lan", false},
        {"*.lan;10.*", "10.1.2.3", true},
        {"*.lan;10.*", "SRV.LAN", false},
        {"*.lan;10.*", "110.1.2.3", false},
        {"*.lan;10.*", "srv.lan.example", false},
        {"a.b", "axb", false},           // a dot is only a dot
        {"<local>", "intranet", false},  // no token is special
        {"<local>", "<local>", true},
        {"x.example, y.example", "y.example", true},
        {"", "srv.lan", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bypassList + " / " + c.host);
        EXPECT_EQ(IsBypassed(c.host, c.bypassList), c.bypassed);
        EXPECT_EQ(SelectProxy("http://" + c.host + ":81/x", "p0:8080", c.bypassList), c.bypassed ? "" : "p0:8080");
    }
}

TEST(SelectProxyTest, UnparsableInputThrows) {
    EXPECT_ANY_THROW(SelectProxy("http://a.example/x", "p0:8080", "a(b"));
    for (const char* url : {"http://[::1/x", "nocolon", "", "/path:x"}) {
        SCOPED_TRACE(url);
        EXPECT_THROW(SelectProxy(url, "p0:8080", ""), Poco::SyntaxException);
    }
}

TEST(SelectProxyTest, BypassCanIgnoreCase) {
    const std::vector<ProxyEntry> proxies = {{std::nullopt, "p0:8080"}};
    EXPECT_EQ(SelectProxy("http://SRV.Lan/x", proxies, "*.lan", BypassMatch::IgnoreCase), "");
    EXPECT_EQ(SelectProxy("http://SRV.Lan/x", proxies, "*.lan", BypassMatch::CaseSensitive), "p0:8080");
    EXPECT_EQ(SelectProxy("http://srv.lan/x", proxies, "*.LAN", BypassMatch::IgnoreCase), "");
    EXPECT_EQ(SelectProxy("http://srv.lan.example/x", proxies, "*.lan", BypassMatch::IgnoreCase), "p0:8080");
}

TEST(ProxyDescriptionTest, UserInfoIsMasked) {
    struct Case {
        std::string proxy;
        std::string shown;
    };
    const Case cases[] = {
        {"p0:8080", "p0:8080"},
        {"http://p0:8080", "http://p0:8080"},
        {"http://user:secret@p0:8080", "http://***@p0:8080"},
        {"user:secret@p0:8080", "***@p0:8080"},
        {"http://user@p0:8080", "http://***@p0:8080"},
        {"socks5h://u:p@ss/w;rd@p0:1080", "socks5h://***@p0:1080"},  // unencoded "@", "/" and ";"
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MaskUserInfo(c.proxy), c.shown) << c.proxy;
    }
    EXPECT_EQ(ManualProxy("http=u:p@p1:80;https=http://u:p@p2:443, p3:1", "").Describe(),
              "http=***@p1:80;https=http://***@p2:443, p3:1");
    EXPECT_EQ(
        ManualProxy({{"http", "http://u:p;w@p1:80"}, {std::nullopt, "p0:1"}}, "", BypassMatch::IgnoreCase).Describe(),
        "http=http://***@p1:80;p0:1");
}

TEST(ManualProxyTest, DescribesItsListAndSelectsPerUrl) {
    const ManualProxy proxy("http=p1:80;https=p2:443", "*.lan");
    EXPECT_EQ(proxy.Describe(), "http=p1:80;https=p2:443");
    EXPECT_EQ(proxy.GetProxyForUrl("https://a.example/"), "p2:443");
    EXPECT_EQ(proxy.GetProxyForUrl("http://srv.lan/"), "");
    EXPECT_EQ(EmptyProxy().GetProxyForUrl("http://a.example/"), "");
    EXPECT_EQ(EmptyProxy().Describe(), "");
}

TEST(ProxyEnvironmentTest, ProxyVariablesBecomeOneProxyEach) {
    struct Case {
        std::string http;
        std::string https;
        std::vector<std::pair<std::string, std::string>> proxies;
    };
    const Case cases[] = {
        {"", "", {}},
        {"http://p:3128", "", {{"http", "http://p:3128"}}},
        {"", "p:443", {{"https", "p:443"}}},
        {" p:1 ", "q:2\n", {{"http", "p:1"}, {"https", "q:2"}}},
        // Each value is one URL, whatever it holds.
        {"http://user:pa;ss@proxy:3128",
         "http://a,b@p q:1",
         {{"http", "http://user:pa;ss@proxy:3128"}, {"https", "http://a,b@p q:1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.http + " / " + c.https);
        std::vector<std::pair<std::string, std::string>> proxies;
        for (const ProxyEntry& entry : posix::ToProxyEntries(c.http, c.https)) {
            proxies.emplace_back(entry.scheme.value_or("(generic)"), entry.proxy);
        }
        EXPECT_EQ(proxies, c.proxies);
    }
}

TEST(ProxyEnvironmentTest, NoProxyBecomesABypassList) {
    struct Case {
        std::string noProxy;
        std::string bypassList;
    };
    const Case cases[] = {
        {"", ""},
        {"localhost", "localhost;*.localhost"},
        {".example.com,127.0.0.1", "example.com;*.example.com;127.0.0.1;*.127.0.0.1"},
        {"*", "*"},
        {"10.0.0.0/8, 192.168.1.0/24, 172.16.0.0/12", "10.*;192.168.1.*"},
        {"[::1]", "::1;*.::1"},
        {"a(b).example,good.example", "good.example;*.good.example"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(posix::ToBypassList(c.noProxy), c.bypassList) << c.noProxy;
    }
}

TEST(ProxyFactoryImplTest, BuildsTheProxyFromTheEnvironment) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::string describe;  // "" for a direct connection
        std::string httpProxy;
        std::string httpsProxy;
        std::string bypassableProxy;  // for a host under a.example
    };
    const Case cases[] = {
        {{}, "", "", "", ""},
        {{{"http_proxy", "p:1"}}, "http=p:1", "p:1", "", "p:1"},
        {{{"HTTPS_PROXY", "q:2"}}, "https=q:2", "", "q:2", ""},
        {{{"http_proxy", "p:1"}, {"HTTP_PROXY", "u:9"}}, "http=p:1", "p:1", "", "p:1"},
        {{{"http_proxy", "p:1"}, {"https_proxy", "q:2"}, {"NO_PROXY", "a.example"}},
         "http=p:1;https=q:2",
         "p:1",
         "q:2",
         ""},
        // Kept whole, credentials hidden from the description.
        {{{"http_proxy", "http://user:pa;ss@proxy:3128"}},
         "http=http://***@proxy:3128",
         "http://user:pa;ss@proxy:3128",
         "",
         "http://user:pa;ss@proxy:3128"},
        // Host names match without regard to case, both ways.
        {{{"http_proxy", "p:1"}, {"no_proxy", "SUB.A.Example"}}, "http=p:1", "p:1", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.describe);
        posix::ProxyFactoryImpl factory([&](const std::string& name) -> std::optional<std::string> {
            const auto found = c.environment.find(name);
            if (found == c.environment.end()) return std::nullopt;
            return found->second;
        });
        const std::shared_ptr<Proxy> proxy = factory.Create();
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(proxy->Describe(), c.describe);
        EXPECT_EQ(proxy->GetProxyForUrl("http://srv.example/"), c.httpProxy);
        EXPECT_EQ(proxy->GetProxyForUrl("https://srv.example/"), c.httpsProxy);
        EXPECT_EQ(proxy->GetProxyForUrl("http://sub.a.example/"), c.bypassableProxy);
        EXPECT_EQ(proxy->GetProxyForUrl("http://Sub.A.EXAMPLE/"), c.bypassableProxy);
    }
}

}  // namespace
}  // namespace vrexa::http::proxy_test
