#pragma once
// The input format the fuzz targets share: fields separated by the byte 0xFF, which no
// whole GBK character contains; two 0xFF bytes in a row stand for one 0xFF inside a field.
// Seeds and saved findings stay readable, and every byte value can still reach a field.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ovrindle::fuzz {

inline std::vector<std::string> SplitFields(const uint8_t* data, size_t size) {
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != 0xFF) {
      fields.back().push_back(static_cast<char>(data[i]));
    } else if (i + 1 < size && data[i + 1] == 0xFF) {
      fields.back().push_back('\xFF');
      ++i;
    } else {
      fields.emplace_back();
    }
  }
  return fields;
}

// Field i, or empty when the input has fewer fields.
inline std::string Field(const std::vector<std::string>& fields, size_t i) {
  return i < fields.size() ? fields[i] : std::string();
}

// A decimal integer field ("-12"); anything else reads as `otherwise`.
inline long long Number(const std::vector<std::string>& fields, size_t i, long long otherwise) {
  const std::string s = Field(fields, i);
  if (s.empty() || s.size() > 18) return otherwise;
  char* end = nullptr;
  const long long n = std::strtoll(s.c_str(), &end, 10);
  return end == s.c_str() + s.size() ? n : otherwise;
}

// Shows bytes with C escapes, for the message of a broken invariant.
inline std::string Shown(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += ch;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out + "\"";
}

// A broken invariant while broken invariants are set aside (SetAside).
struct InvariantBroken {
  std::string what;
};

inline bool& SettingAside() {
  static bool on = false;
  return on;
}

// Reports a broken invariant and aborts, which libFuzzer records as a finding.
[[noreturn]] inline void Broken(const std::string& what) {
  if (SettingAside()) throw InvariantBroken{what};
  std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
  std::abort();
}

// Runs check(). When `folder` is set, a broken invariant does not end the run: the input
// is saved in the folder instead, so that a long campaign can go on past a fault that is
// already known. Without a folder this is just check().
template <typename Check>
void SetAside(const char* folder, const uint8_t* data, size_t size, Check check) {
  if (!folder) return check();
  SettingAside() = true;
  try {
    check();
  } catch (const InvariantBroken&) {
    // Enough inputs to study the fault; the rest are only counted.
    static size_t set_aside = 0;
    if (++set_aside == 1)
      std::atexit([] { std::fprintf(stderr, "inputs set aside: %zu\n", set_aside); });
    if (set_aside > 200) {
      SettingAside() = false;
      return;
    }
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path =
        std::string(folder) + "/known-" + std::to_string(std::hash<std::string>{}(bytes));
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(data, 1, size, f);
      std::fclose(f);
    }
  }
  SettingAside() = false;
}

}  // namespace ovrindle::fuzz

// The message is only built when the invariant is broken.
#define FUZZ_EXPECT(holds, what)                  \
  do {                                            \
    if (!(holds)) ::ovrindle::fuzz::Broken(what); \
  } while (false)

namespace ovrindle::fuzz {}  // namespace ovrindle::fuzz
