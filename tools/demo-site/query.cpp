/*
 * Takes request text apart with plain string searches. SplitOn does the cutting for both query
 * strings and cookie headers, and the map built by QueryParameters is what Param and Number look
 * names up in. Query names and values are percent-decoded on the way into that map, while cookie
 * values are returned as they came.
 */
#include "query.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "text/escape.h"

namespace ovrindle::demo {

Params QueryParameters(const std::string& target) {
  Params params;
  const size_t question = target.find('?');
  if (question == std::string::npos) return params;
  std::string query = target.substr(question + 1);
  query = query.substr(0, query.find('#'));
  // Splitting comes before decoding, so an encoded %26 or %3D stays inside its name or value.
  for (const std::string& part : SplitOn(query, "&")) {
    const size_t equals = part.find('=');
    // Without '=', equals is npos and the whole piece becomes the name, with an empty value.
    std::string name = PercentDecode(part.substr(0, equals));
    std::string value = equals == std::string::npos ? "" : PercentDecode(part.substr(equals + 1));
    params.emplace(std::move(name), std::move(value));  // the first one counts
  }
  return params;
}

std::string RawQuery(const std::string& target) {
  return target.substr(std::min(target.size(), target.find('?') + 1));
}

std::string Param(const Params& params, const char* name) {
  const auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

std::optional<int64_t> Number(const Params& params, const char* name) {
  const auto it = params.find(name);
  if (it == params.end()) return std::nullopt;
  int64_t value = 0;
  const char* begin = it->second.data();
  const char* end = begin + it->second.size();
  const auto [rest, error] = std::from_chars(begin, end, value);
  // The whole value must be consumed: "12a", an empty value and one too large for int64_t all give
  // nullopt, while "-5" is accepted.
  if (error != std::errc() || rest != end) return std::nullopt;
  return value;
}

std::vector<std::string> SplitOn(const std::string& text, std::string_view separators) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (separators.find(c) != std::string_view::npos) {
      if (!part.empty()) parts.push_back(std::move(part));
      // A moved-from string has unspecified contents, so it is cleared before reuse.
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

std::optional<std::string> CookieValue(const std::string& cookie_header, std::string_view name) {
  for (const std::string& part : SplitOn(cookie_header, ";")) {
    const size_t start = part.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    const std::string_view cookie = std::string_view(part).substr(start);
    // The size check keeps the index in range, and the '=' check stops a longer name from
    // matching: looking for "a" in "ab=1; a=2" gives "2".
    if (cookie.size() > name.size() && cookie.starts_with(name) && cookie[name.size()] == '=')
      return std::string(cookie.substr(name.size() + 1));
  }
  return std::nullopt;
}

}  // namespace ovrindle::demo
