#pragma once
// The command's posters (--posters DIR): a poster for each kept row, drawn on Qt's
// offscreen platform (started only then), the pictures fetched as the run's options say,
// and the count on standard error.

#include <optional>
#include <string>
#include <vector>

#include "collect/run_options.h"
#include "library/keep.h"

namespace ovrindle {

// Whether posters could go into `folder`: made when missing; the error, for the user, or
// nothing. Checked before the run, so that a bad folder is found before the first request.
std::optional<std::string> CheckPosterFolder(const std::string& folder);

// Writes the rows' posters into `folder` with the run's parallel, retries and rate, and
// tells "海报 N 张…" on standard error. The error (already told) or nothing.
std::optional<std::string> WritePosterFolder(const std::vector<KeptRow>& rows,
                                             const std::string& folder, const RunOptions& run);

// Ends Qt if posters started it; called once the command's work is done.
void EndPosters();

}  // namespace ovrindle
