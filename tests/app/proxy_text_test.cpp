#include "app/proxy_text.h"

#include <gtest/gtest.h>

#include "http/http_cli.h"

namespace app {
namespace {

struct ProxySettings {
    std::string proxy = "", server = "", port = "", level = "", usercode = "", password = "";
    TSocksAuthentication authentication = socksNoAuthentication;
    std::string proxyUsername = "", proxyPassword = "";
    bool operator==(const ProxySettings&) const = default;
};

ProxySettings SettingsOf(const THttpCli& client) {
    return {client.Proxy,
            client.SocksServer,
            client.SocksPort,
            client.SocksLevel,
            client.SocksUsercode,
            client.SocksPassword,
            client.SocksAuthentication,
            client.ProxyUsername,
            client.ProxyPassword};
}

void PrintTo(const ProxySettings& s, std::ostream* out) {
    *out << "{" << s.proxy << "|" << s.server << "|" << s.port << "|" << s.level << "|"
         << s.usercode << "|" << s.password << "|" << s.authentication << "|" << s.proxyUsername
         << "|" << s.proxyPassword << "}";
}

TEST(ApplyProxyText, SocksTextsNameTheSocksServerAndEveryOtherTextIsTheHttpProxy) {
    struct Case {
        std::string text;
        ProxySettings expected;
    };
    const Case cases[] = {
        {"", {}},
        {"proxy.example:3128", {"proxy.example:3128"}},
        {"http://proxy.example", {"http://proxy.example"}},
        {"me:pw@proxy.example:3128",
         {"me:pw@proxy.example:3128", "", "", "", "", "", socksNoAuthentication, "me", "pw"}},
        {"socks5h://relay:1080", {"socks5h://relay:1080"}},
        {"socks5://relay", {"", "relay", "1080", "5"}},
        {"SOCKS5://relay:9050/", {"", "relay", "9050", "5"}},
        {"socks5://me:p:w@relay:1081",
         {"", "relay", "1081", "5", "me", "p:w", socksAuthenticateUsercode}},
        {"Socks4a://relay", {"", "relay", "1080", "4A"}},
        {"socks4://10.0.0.1:1085", {"", "10.0.0.1", "1085", "4"}},
        {"socks5://[::1]:1085", {"", "::1", "1085", "5"}},
        {"socks4a://::1", {"", "::1", "1080", "4A"}},
    };
    THttpCli client;
    for (const auto& c : cases) {
        // Each text is applied over texts with the most settings, which must leave no trace.
        for (const char* earlier : {"socks5://old:secret@old-relay:1", "old:secret@old-proxy:1"}) {
            ApplyProxyText(client, earlier);
            ApplyProxyText(client, c.text);
            EXPECT_EQ(SettingsOf(client), c.expected) << c.text << " after " << earlier;
        }
    }
}

}  // namespace
}  // namespace app
