// The four settings: read from the environment and checked.

#include "text/settings.h"

#include <cstdlib>

#include "text/escape.h"

namespace ovrindle {
namespace {

// Plain range tests do not depend on the C locale and are defined for negative char values, such
// as UTF-8 bytes where char is signed.
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsAlnum(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsPort(std::string_view port) {
  // The length cap keeps value at 99999 or less, so the sum cannot overflow. Leading zeros pass:
  // "00080" is port 80.
  if (port.empty() || port.size() > 5) return false;
  long value = 0;
  for (char c : port) {
    if (!IsDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535;
}

bool IsLabel(std::string_view label) {
  if (label.empty() || label.size() > 63) return false;
  // front() and back() need a non-empty label, which the check above ensures.
  if (label.front() == '-' || label.back() == '-') return false;
  for (char c : label)
    if (!IsAlnum(c) && c != '-') return false;
  return true;
}

bool IsAllDigitsAndDots(std::string_view name) {
  for (char c : name)
    if (!IsDigit(c) && c != '.') return false;
  return true;
}

// Expects only digits and dots, since characters are converted unchecked; IsHostName tests that
// first. "1.2.3" fails on the count, "1..2.3" on its empty part.
bool IsIpv4(std::string_view name) {
  int parts = 0;
  while (true) {
    const size_t dot = name.find('.');
    // Without another dot, dot is npos and substr takes all the rest, so the last part is checked
    // too.
    const std::string_view part = name.substr(0, dot);
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char c : part) value = value * 10 + (c - '0');
    if (value > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    name.remove_prefix(dot + 1);
  }
  return parts == 4;
}

bool IsHostName(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  if (IsAllDigitsAndDots(name)) return IsIpv4(name);
  while (true) {
    const size_t dot = name.find('.');
    if (!IsLabel(name.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    name.remove_prefix(dot + 1);
  }
}

std::string Quoted(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control characters
    // without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      AppendHex(out, byte);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::optional<std::string> CheckHost(std::string_view setting, std::string_view value) {
  const std::string prefix = std::string(setting) + " " + Quoted(value) + " ";
  if (value.empty())
    return std::string(setting) +
           " is empty: give a host name such as example.com or 127.0.0.1:8080";
  if (value.find("://") != std::string_view::npos)
    return prefix + "holds a scheme: give only the host name and an optional :port";
  const size_t colon = value.find(':');
  std::string_view name = value.substr(0, colon);
  // A colon with nothing after it fails, and so does a second colon, which lands in the port text.
  if (colon != std::string_view::npos && !IsPort(value.substr(colon + 1)))
    return prefix + "has a bad port: it must be a number from 1 to 65535";
  if (!IsHostName(name))
    return prefix +
           "is not a host name or IPv4 address (letters, digits, '-' and '.', optional :port)";
  return std::nullopt;
}

std::optional<std::string> CheckAuctionCodeToken(std::string_view setting, std::string_view value) {
  // Length and digits feed one flag, so either fault gives the same message.
  bool good = value.size() == 13;
  for (char c : value)
    if (!IsDigit(c) && !(c >= 'a' && c <= 'f')) good = false;
  if (good) return std::nullopt;
  return std::string(setting) + " " + Quoted(value) +
         " must be exactly 13 lowercase hexadecimal digits (0-9, a-f)";
}

std::optional<std::string> CheckSettings(const Settings& settings) {
  if (auto e = CheckHost("AffiliateHost", settings.AffiliateHost)) return e;
  if (auto e = CheckHost("ItemHost", settings.ItemHost)) return e;
  if (auto e = CheckHost("ClickHost", settings.ClickHost)) return e;
  return CheckAuctionCodeToken("AuctionCodeToken", settings.AuctionCodeToken);
}

Settings SettingsFromEnvironment() {
  Settings settings;
  auto apply = [](const char* variable, std::string& field) {
    // An unset variable keeps the default. One set to an empty string replaces it, and
    // CheckSettings then reports the setting.
    if (const char* value = std::getenv(variable)) field = value;
  };
  apply(kAffiliateHostVariable, settings.AffiliateHost);
  apply(kItemHostVariable, settings.ItemHost);
  apply(kClickHostVariable, settings.ClickHost);
  apply(kAuctionCodeTokenVariable, settings.AuctionCodeToken);
  return settings;
}

}  // namespace ovrindle
