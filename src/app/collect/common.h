#pragma once
// What the command's modes share: the exit statuses, warnings on standard error, the
// product library at its usual place, and writing an export where the options say.

#include <memory>
#include <string>

#include "app/collect/options.h"
#include "collect/run.h"
#include "library/library.h"

namespace ovrindle {

inline constexpr int kExitCollected = 0;
inline constexpr int kExitWriteFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoData = 3;
inline constexpr int kExitIncomplete = 4;

// The command's name in the product library.
inline constexpr const char* kProgram = "ovrindle-collect";

// "ovrindle-collect: " and the text, as a line on standard error.
void Warn(const std::string& text);

// The product library at its usual place; null (with the reason told) when it cannot be used.
std::unique_ptr<Library> OpenLibrary();

// Writes the rows to the output the options name; `status` for a good write, else
// kExitWriteFailed.
int WriteExport(const ResultTable& table, const Options& o, bool with_seller, int status);

// A stored text as a cell of a listing (--history, --tasks): its control characters (C0, DEL and
// the UTF-8 forms of C1) written as escapes, "\t", "\n", "\r" or "\x1b", so that a tab in a keyword
// adds no column and an escape sequence does not reach the terminal.
std::string ListingCell(const std::string& text);

// Whether the options send the export to standard output.
bool ToStandardOutput(const Options& o);

}  // namespace ovrindle
