#include "serial/network_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmorat {
namespace {

struct GoodName {
  std::string device;
  NetworkPortName name;
};

TEST(NetworkPortNameTest, ReadsSchemesHostsAndPortsInEveryForm) {
  const GoodName table[] = {
      {"socket://127.0.0.1:3333", {NetworkScheme::kRawTcp, "127.0.0.1", HostForm::kIpv4, 3333}},
      {"SOCKET://10.0.0.7:1", {NetworkScheme::kRawTcp, "10.0.0.7", HostForm::kIpv4, 1}},
      {"Socket://till-2.shop:65535",
       {NetworkScheme::kRawTcp, "till-2.shop", HostForm::kName, 65535}},
      {"socket://localhost:4000", {NetworkScheme::kRawTcp, "localhost", HostForm::kName, 4000}},
      {"socket://[::1]:3333", {NetworkScheme::kRawTcp, "::1", HostForm::kIpv6, 3333}},
      {"socket://[2001:db8::7]:80", {NetworkScheme::kRawTcp, "2001:db8::7", HostForm::kIpv6, 80}},
      {"rfc2217://127.0.0.1:7000", {NetworkScheme::kRfc2217, "127.0.0.1", HostForm::kIpv4, 7000}},
      {"RFC2217://[::ffff:127.0.0.1]:7000",
       {NetworkScheme::kRfc2217, "::ffff:127.0.0.1", HostForm::kIpv6, 7000}},
  };
  for (const GoodName& good : table) {
    SCOPED_TRACE(good.device);
    EXPECT_TRUE(IsNetworkPortName(good.device));
    const Result<NetworkPortName> read = ReadNetworkPortName(good.device);
    ASSERT_TRUE(read) << read.problem().detail;
    EXPECT_EQ(*read, good.name);
  }
}

struct BadName {
  std::string device;
  std::string why;  // a part of the reason
};

TEST(NetworkPortNameTest, RefusesEveryOtherShapeAtOnceNamingWhy) {
  const BadName table[] = {
      {"telnet://127.0.0.1:23", "not telnet://"},
      {"http://127.0.0.1:80", "not http://"},
      {"socket://127.0.0.1", "no port"},
      {"socket://127.0.0.1:", "no port"},
      {"socket://127.0.0.1:0", "1 to 65535"},
      {"socket://127.0.0.1:65536", "1 to 65535"},
      {"socket://127.0.0.1:-1", "1 to 65535"},
      {"socket://127.0.0.1:+80", "1 to 65535"},
      {"socket://127.0.0.1:80x", "1 to 65535"},
      {"socket://127.0.0.1:80/dev/ttyS0", "nothing may follow the port"},
      {"socket://127.0.0.1:80/", "nothing may follow the port"},
      {"socket://127.0.0.1:80?baud=9600", "nothing may follow the port"},
      {"socket://127.0.0.1:80#x", "nothing may follow the port"},
      {"ser2net+x://127.0.0.1:80", "not ser2net+x://"},
      {"socket://[fe80::1%eth0]:80", "zone"},
      {"socket://[fe80::1%25eth0]:80", "zone"},
      {"socket://[::1:80", "no ']'"},
      {"socket://[::1]80", "no port"},
      {"socket://[localhost]:80", "not an IPv6 address"},
      {"socket://::1:80", "brackets"},
      {"socket://:80", "no host"},
      {"socket://", "no host"},
      {"socket://256.1.1.1:80", "not an IPv4 address"},
      {"socket://1.2.3:80", "not an IPv4 address"},
      {"socket://01.2.3.4:80", "not an IPv4 address"},
      {"socket://bad_name:80", "not a host name"},
      {"socket://user@host:80", "not a host name"},
      {"socket://-host:80", "not a host name"},
  };
  for (const BadName& bad : table) {
    SCOPED_TRACE(bad.device);
    EXPECT_TRUE(IsNetworkPortName(bad.device));
    const Result<NetworkPortName> read = ReadNetworkPortName(bad.device);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.problem().failure, failures::kDeviceUnavailable);
    // A misshapen name stays wrong however long the caller waits, so trying again is not offered.
    EXPECT_FALSE(read.problem().transient);
    EXPECT_NE(read.problem().detail.find(bad.device + ": "), std::string::npos)
        << read.problem().detail;
    EXPECT_NE(read.problem().detail.find(bad.why), std::string::npos) << read.problem().detail;
  }
}

TEST(NetworkPortNameTest, PathsStayPaths) {
  // Each entry misses the form narrowly: a scheme may not be empty, start with a digit or contain
  // a slash, and a colon with a single slash does not end one.
  for (const char* path : {"./a://b", "/dev/ttyS0", "a:/b", "1socket://h:1", "://h:1", "COM1",
                           "socket:/h:1", "/tmp/socket://h:1", ""}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(IsNetworkPortName(path));
  }
}

TEST(HostsTextTest, FirstLineNamingTheHostWinsWithoutRegardToCase) {
  // The last line has an address without a name and no line end. One line ends in a carriage
  // return, which must not become part of till-2, and till-1 and localhost stand on two lines
  // each, of which the first counts.
  const std::string hosts =
      "# the shop's own names\n"
      "127.0.0.1\tlocalhost\n"
      "::1     localhost ip6-localhost ip6-loopback\n"
      "\n"
      "   \t  \n"
      "192.0.2.10  till-1 TILL-ONE   # the first till\n"
      "192.0.2.11  till-2\r\n"
      "# 192.0.2.12 till-3\n"
      "2001:db8::20 register6\n"
      "192.0.2.99 till-1\n"
      "192.0.2.50";
  const struct {
    const char* name;
    std::optional<std::string> address;
  } table[] = {
      {"localhost", "127.0.0.1"}, {"LOCALHOST", "127.0.0.1"},    {"ip6-loopback", "::1"},
      {"till-one", "192.0.2.10"}, {"till-1", "192.0.2.10"},      {"till-2", "192.0.2.11"},
      {"till-3", std::nullopt},   {"register6", "2001:db8::20"}, {"192.0.2.50", std::nullopt},
      {"the", std::nullopt},      {"first", std::nullopt},       {"till", std::nullopt},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(AddressInHostsText(hosts, row.name), row.address);
  }
  EXPECT_EQ(AddressInHostsText("", "localhost"), std::nullopt);
}

TEST(AddressAndPortTextTest, BracketsIpv6) {
  EXPECT_EQ(AddressAndPortText("127.0.0.1", false, 3333), "127.0.0.1:3333");
  // Without brackets the text would be ::1:3333, which is itself a valid IPv6 address.
  EXPECT_EQ(AddressAndPortText("::1", true, 3333), "[::1]:3333");
}

}  // namespace
}  // namespace velmorat
