#pragma once
// The parts of a request that the demo site reads: the query's parameters and the cookies.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovrindle::demo {

// Query parameters by name, decoded.
using Params = std::map<std::string, std::string>;

// The query parameters of a target, decoded, first occurrence of each name.
Params QueryParameters(const std::string& target);

// The query of a target as it came: what follows '?', empty when there is none.
std::string RawQuery(const std::string& target);

// A parameter's value; empty when absent.
std::string Param(const Params& params, const char* name);

// A parameter that is a whole decimal number; nullopt when absent or not a number.
std::optional<int64_t> Number(const Params& params, const char* name);

// The non-empty pieces of text between any of the separator bytes.
std::vector<std::string> SplitOn(const std::string& text, std::string_view separators);

// The value of the first cookie of that name in a Cookie header ("a=1; b=2"); nullopt when
// the header holds none.
std::optional<std::string> CookieValue(const std::string& cookie_header, std::string_view name);

}  // namespace ovrindle::demo
