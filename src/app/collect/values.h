#pragma once
// The values the command's options take, read from their text: whole numbers in bounds,
// ranges, a request rate, the PID, a day and a run's number. Each refuses bad text with a
// UsageError that names the option.

#include <cstdint>
#include <optional>
#include <string>

namespace ovrindle {

// A line for standard error on bad usage (exit status 2), without the program's prefix.
struct UsageError {
  std::string message;
};

// The fastest cap --rate takes (the slowest is the engine's: one request a day).
inline constexpr double kFastestRate = 1000;

// Optional '-' and up to 11 decimal digits; nothing for other text.
std::optional<long long> ParseInt(const std::string& text);

// A whole number from low to high, for --`option`.
int Number(const char* option, const std::string& text, long long low, long long high);

// FROM:TO or FROM-TO, FROM from low to from_high and TO from low to to_high. The separator
// is the first ':', or without one the first '-' that does not start FROM; a '-' that
// starts FROM or TO is the number's sign: "-1-5" is -1 to 5, "3--1" is 3 to -1.
void Range(const char* option, const std::string& text, long long low, long long from_high,
           long long to_high, int& from, int& to);

// A number of requests a second, such as 5 or 0.5, from one a day up to 1000.
double Rate(const std::string& text);

// The PID as digits: given so, or in the back end's mm_<PID>_<site>_<zone> form.
std::optional<std::string> Pid(const std::string& text);

// Whether the text is a day of the calendar as YYYY-MM-DD (2024-02-29 is, 2026-02-30 is
// not).
bool IsDate(const std::string& text);

// A run's number in the product library (1 or more), for --`option`.
int64_t RunId(const char* option, const std::string& text);

}  // namespace ovrindle
