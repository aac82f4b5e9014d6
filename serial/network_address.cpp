#include "serial/network_address.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>
#include <string_view>

namespace velmorat {

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  // The lambda takes an unsigned char because tolower() is undefined for negative values, which a
  // plain char above 127 can be.
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

Problem Unusable(std::string_view device, const std::string& why) {
  return Problem{failures::kDeviceUnavailable, std::string(device) + ": " + why, false};
}

// Four decimal numbers of 0 to 255, without leading zeros that some
// systems read as octal.
bool IsIpv4Address(std::string_view text) {
  int parts = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // The limit of three digits also keeps the number below 1000, so the conversion further down
    // cannot overflow and its result needs no check.
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), IsDigit))
      return false;
    if (part.size() > 1 && part[0] == '0') return false;
    int value = 0;
    std::from_chars(part.data(), part.data() + part.size(), value);
    if (value > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Parts are counted only once they pass, so "10.0.0" ends with 3 and "1.2.3.4.5" with 5, and
  // both fail here.
  return parts == 4;
}

// The shape of an IPv6 address (hex groups, "::", a dotted tail); the
// system's own reading of it decides the rest.
bool LooksLikeIpv6Address(std::string_view text) {
  if (text.find(':') == std::string_view::npos || text.size() > 45) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return IsHexDigit(c) || c == ':' || c == '.'; });
}

// A host name as DNS and hosts files write one: labels of letters, digits
// and hyphens, separated by dots.
bool IsHostName(std::string_view text) {
  if (text.empty() || text.size() > 253) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    const std::string_view label =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // An empty label comes from a leading, doubled or trailing dot, so "host." is refused too.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
      return false;
    if (!std::all_of(label.begin(), label.end(),
                     [](char c) { return IsLetter(c) || IsDigit(c) || c == '-'; }))
      return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

bool IsNetworkPortName(std::string_view device) {
  // A scheme as URLs write one: a letter, then letters, digits, '+', '-'
  // and '.'; a path never starts with a letter and reaches "://" so.
  if (device.empty() || !IsLetter(device[0])) return false;
  std::size_t end = 1;
  while (end < device.size() && (IsLetter(device[end]) || IsDigit(device[end]) ||
                                 device[end] == '+' || device[end] == '-' || device[end] == '.'))
    ++end;
  return device.substr(end).starts_with("://");
}

Result<NetworkPortName> ReadNetworkPortName(std::string_view device) {
  // Safe to use only after the test below: a scheme holds no ':', so the first "://" is then the
  // one that ends it.
  const std::size_t schemeEnd = device.find("://");
  if (!IsNetworkPortName(device)) return Unusable(device, "not a network port");
  NetworkPortName name;
  const std::string scheme = Lowered(device.substr(0, schemeEnd));
  if (scheme == "socket") {
    name.scheme = NetworkScheme::kRawTcp;
  } else if (scheme == "rfc2217") {
    name.scheme = NetworkScheme::kRfc2217;
  } else {
    return Unusable(device, "network ports are socket://HOST:PORT or rfc2217://HOST:PORT, not " +
                                scheme + "://");
  }
  std::string_view rest = device.substr(schemeEnd + 3);
  if (const std::size_t tail = rest.find_first_of("/?#"); tail != std::string_view::npos) {
    return Unusable(device, "nothing may follow the port (a path, a query)");
  }
  std::string_view host;
  std::string_view afterHost;
  if (rest.starts_with('[')) {
    // For "[::1]:4000" the bracket closes at 4, which leaves "::1" as the host and ":4000" for the
    // port check.
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return Unusable(device, "the IPv6 address has no ']'");
    host = rest.substr(1, close - 1);
    afterHost = rest.substr(close + 1);
    // Tested before the shape, which would refuse '%' as well but with a less helpful reason.
    if (host.find('%') != std::string_view::npos)
      return Unusable(device, "an IPv6 zone (%...) is not taken: use a global or loopback address");
    if (!LooksLikeIpv6Address(host)) return Unusable(device, "not an IPv6 address in brackets");
    name.form = HostForm::kIpv6;
  } else {
    // Splitting at the last colon leaves any earlier one in the host, so "::1:4000" gives the host
    // "::1" and gets the advice about brackets.
    const std::size_t colon = rest.rfind(':');
    host = rest.substr(0, colon == std::string_view::npos ? rest.size() : colon);
    afterHost = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
    if (host.find(':') != std::string_view::npos)
      return Unusable(device, "an IPv6 address goes in brackets: [::1]:PORT");
    if (host.empty()) return Unusable(device, "no host before the port");
    // Digits and dots alone must be a full IPv4 address; otherwise "10.0.0" would pass as a host
    // name, since its labels are valid.
    const bool allDigitsAndDots =
        std::all_of(host.begin(), host.end(), [](char c) { return IsDigit(c) || c == '.'; });
    if (allDigitsAndDots) {
      if (!IsIpv4Address(host)) return Unusable(device, "not an IPv4 address");
      name.form = HostForm::kIpv4;
    } else if (IsHostName(host)) {
      name.form = HostForm::kName;
    } else {
      return Unusable(device, "not a host name or address");
    }
  }
  // Also catches text between ']' and the colon, as in "[::1]x:4000".
  if (!afterHost.starts_with(':') || afterHost.size() == 1)
    return Unusable(device, "no port: HOST:PORT, the port 1 to 65535");
  const std::string_view portText = afterHost.substr(1);
  int port = 0;
  // from_chars stops at the first character that is no digit, so "80x" shows by the stop position,
  // and a number too large for int by the error.
  const auto [stop, error] =
      std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (error != std::errc() || stop != portText.data() + portText.size() || port < 1 ||
      port > 65535 || !std::all_of(portText.begin(), portText.end(), IsDigit)) {
    return Unusable(device, "the port must be 1 to 65535");
  }
  name.host = std::string(host);
  name.port = port;
  return name;
}

// The first line that lists the name wins, whatever the case of its letters; the address is
// returned as written, without a check of its form.
std::optional<std::string> AddressInHostsText(std::string_view hostsText, std::string_view name) {
  const std::string wanted = Lowered(name);
  while (!hostsText.empty()) {
    const std::size_t lineEnd = hostsText.find('\n');
    std::string_view line = hostsText.substr(0, lineEnd);
    hostsText =
        lineEnd == std::string_view::npos ? std::string_view() : hostsText.substr(lineEnd + 1);
    if (const std::size_t comment = line.find('#'); comment != std::string_view::npos)
      line = line.substr(0, comment);
    std::optional<std::string_view> address;
    while (!line.empty()) {
      std::size_t start = 0;
      while (start < line.size() && IsSpace(line[start])) ++start;
      std::size_t end = start;
      while (end < line.size() && !IsSpace(line[end])) ++end;
      const std::string_view word = line.substr(start, end - start);
      line = line.substr(end);
      // Only blanks were left; stopping here keeps an empty word from being taken as an address or
      // matched against an empty name.
      if (word.empty()) break;
      if (!address) {
        address = word;
      } else if (Lowered(word) == wanted) {
        return std::string(*address);
      }
    }
  }
  return std::nullopt;
}

// The brackets keep the colons of an IPv6 address apart from the one before the port: "::1" and
// 4000 give "[::1]:4000".
std::string AddressAndPortText(const std::string& address, bool ipv6, int port) {
  return (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

}  // namespace velmorat
