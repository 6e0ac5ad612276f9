#pragma once
// Options of a collection run that change how fast it goes, never what it collects. With
// the defaults a run makes the same requests, in the same order, as one that knows no
// options at all.

namespace ovrindle {

struct RunOptions {
  // Up to this many products' lookups in flight at once (1..8). Rows still come out in
  // page order.
  int parallel = 1;
  // A product whose shop hot-list page was already read in this run gets that shop's
  // seller cells copied instead of reading both seller pages again.
  bool reuse_shops = false;
  // Further tries of a request that failed by a connection error, a time-out, a cut body
  // or a 5xx answer (0..5), after 0.5 s, 1 s, 2 s... with jitter.
  int retries = 0;
  // At most this many requests a second across the run, spaced evenly; 0 for no cap.
  double rate = 0;
  // A product whose id was already collected in this run is skipped: no row, no lookups.
  bool dedupe = false;
};

}  // namespace ovrindle
