#pragma once
// Options of a collection run that change how fast it goes, never what it collects. With
// the defaults a run makes the same requests, in the same order, as one that knows no
// options at all.

namespace ovrindle {

// The most products looked up at once, and the most tries again of a request.
inline constexpr int kMostParallel = 16;
inline constexpr int kMostRetries = 5;

struct RunOptions {
  // Up to this many requests in flight at once (1..kMostParallel): products' lookups, and
  // the next list page read ahead. Rows still come out in page order.
  int parallel = 1;
  // A product whose shop hot-list page was already read in this run gets that shop's
  // seller cells copied instead of reading both seller pages again.
  bool reuse_shops = false;
  // Further tries of a request that failed by a connection error, a time-out, a cut body
  // or a 5xx answer (0..kMostRetries), after 0.5 s, 1 s, 2 s... with jitter; given up for
  // a kind of request after kGiveUpAfter of them in a row failed every try, until one of
  // that kind succeeds.
  int retries = 0;
  // At most this many requests a second across the run, spaced evenly; 0 for no cap.
  double rate = 0;
  // A product whose id was already collected in this run is skipped: no row, no lookups.
  bool dedupe = false;
};

}  // namespace ovrindle
