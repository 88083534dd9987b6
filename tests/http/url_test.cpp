#include "http/url.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

struct Parts {
    std::string proto, user, pass, host, port, path;
    bool operator==(const Parts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Parts& p) {
    return out << "{" << p.proto << "|" << p.user << "|" << p.pass << "|" << p.host << "|" << p.port
               << "|" << p.path << "}";
}

Parts Split(const std::string& url, const std::string& currentPath = "") {
    Parts p;
    p.path = currentPath;
    SplitUrl(url, p.proto, p.user, p.pass, p.host, p.port, p.path);
    return p;
}

TEST(SplitUrlTest, SplitsAbsoluteAddresses) {
    EXPECT_EQ(Split("HTTP://me:secret@Example.COM:8080/a/b.mp3?x=1&y=/z"),
              (Parts{"http", "me", "secret", "Example.COM", "8080", "/a/b.mp3?x=1&y=/z"}));
    EXPECT_EQ(Split("ftp://host"), (Parts{"ftp", "", "", "host", "", ""}));
    EXPECT_EQ(Split("https://host:443"), (Parts{"https", "", "", "host", "443", ""}));
    // An IPv6 host loses its brackets; without them (as a proxy may be written) it has no port.
    EXPECT_EQ(Split("http://[::1]:8080/x"), (Parts{"http", "", "", "::1", "8080", "/x"}));
    EXPECT_EQ(Split("http://u:p@[fe80::1]/x"), (Parts{"http", "u", "p", "fe80::1", "", "/x"}));
    EXPECT_EQ(Split("socks5://[::1]:1080"), (Parts{"socks5", "", "", "::1", "1080", ""}));
    EXPECT_EQ(Split("::1"), (Parts{"", "", "", "::1", "", ""}));
    EXPECT_EQ(Split("[::1]:3128"), (Parts{"", "", "", "::1", "3128", ""}));
    EXPECT_EQ(Split("http://host:80:90/"), (Parts{"http", "", "", "host:80", "90", "/"}));
    EXPECT_EQ(Split("http://[no-address]:81/"), (Parts{"http", "", "", "[no-address]", "81", "/"}));
    EXPECT_EQ(UrlHost("::1"), "[::1]");
    EXPECT_EQ(UrlHost("host"), "host");
    // No percent-decoding.
    EXPECT_EQ(Split("http://h/a%20b"), (Parts{"http", "", "", "h", "", "/a%20b"}));
}

TEST(SplitUrlTest, AuthorityForms) {
    EXPECT_EQ(Split("http://user@host/"), (Parts{"http", "user", "", "host", "", "/"}));
    EXPECT_EQ(Split("http://user@host:81/"), (Parts{"http", "user", "", "host", "81", "/"}));
    EXPECT_EQ(Split("http://a@b@host/"), (Parts{"http", "a@b", "", "host", "", "/"}));
    EXPECT_EQ(Split("http://u:p:q@host/"), (Parts{"http", "u", "p:q", "host", "", "/"}));
    // An "@" after the last ":" means there is no port.
    EXPECT_EQ(Split("http://u:p@host/"), (Parts{"http", "u", "p", "host", "", "/"}));
}

TEST(SplitUrlTest, AddressesWithoutScheme) {
    EXPECT_EQ(Split("host/a/b"), (Parts{"", "", "", "host", "", "/a/b"}));
    EXPECT_EQ(Split("host?q=/x"), (Parts{"", "", "", "host", "", "?q=/x"}));
    EXPECT_EQ(Split("host"), (Parts{"", "", "", "host", "", ""}));
    // A "://" inside the query does not make a scheme, but the protocol is then "http".
    EXPECT_EQ(Split("host/a?u=http://other/x"),
              (Parts{"http", "", "", "host", "", "/a?u=http://other/x"}));
    EXPECT_EQ(Split("/only/a/path"), (Parts{"http", "", "", "", "", "/only/a/path"}));
    EXPECT_EQ(Split("//host/p"), (Parts{"http", "", "", "", "", "/host/p"}));
    EXPECT_EQ(Split("/"), (Parts{"http", "", "", "", "", ""}));
    EXPECT_EQ(Split("HTTP:/abc"), (Parts{"http", "", "", "", "", "/abc"}));
    EXPECT_EQ(Split("http:/"), (Parts{"http", "", "", "", "", ""}));
    EXPECT_EQ(Split("MailTo:someone@example.org"),
              (Parts{"mailto", "someone", "", "example.org", "", ""}));
    EXPECT_EQ(Split(""), Parts{});
}

TEST(SplitUrlTest, ResolvesRelativeFormsAgainstTheCurrentPath) {
    const std::string current = "/a/b/c.html";
    EXPECT_EQ(Split("../x", current).path, "/a/x");
    EXPECT_EQ(Split("../../x", current).path, "/x");
    EXPECT_EQ(Split("../../../x", current).path, "/x");
    EXPECT_EQ(Split("./x", "nodir").path, "/x");
    // Only leading groups are resolved.
    EXPECT_EQ(Split("../y/../x", current).path, "/a/y/../x");
    EXPECT_EQ(Split("./x", current), (Parts{"", "", "", "", "", "/a/b/x"}));
}

TEST(UrlHelpersTest, LastPosAndHexDigits) {
    EXPECT_EQ(LastPos("aa", "aaa"), 2);
    EXPECT_EQ(LastPos("/", "/a/b"), 3);
    EXPECT_EQ(LastPos("x", "abc"), 0);
    EXPECT_EQ(LastPos("", "abc"), 0);

    for (char c : std::string("0fF"))
        EXPECT_TRUE(IsHexChar(c)) << c;
    for (char c : std::string("g;"))
        EXPECT_FALSE(IsHexChar(c)) << c;
    for (auto [c, value] : {std::pair{'a', 10}, {'A', 10}, {'f', 15}, {'9', 9}})
        EXPECT_EQ(HexCharValue(c), value) << c;
}

TEST(UrlHelpersTest, RequestTargetEncodesWhatMayNotStandInARequestLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"/my episode.mp3", "/my%20episode.mp3"},
        {"/a.mp3?x=1&y=%20#part-2", "/a.mp3?x=1&y=%20"},
        {"/\"<>\\^`{|}", "/%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {std::string("/\x01\x7F\x80\xC3\xA9\t", 7), "/%01%7F%80%C3%A9%09"},
        {"http://proxy.target/a b", "http://proxy.target/a%20b"},
        {"/~user/:@!$'()*+,;=-._", "/~user/:@!$'()*+,;=-._"},
        {"#only", ""},
    };
    for (const auto& [path, target] : cases)
        EXPECT_EQ(RequestTarget(path), target) << path;
}

}  // namespace
