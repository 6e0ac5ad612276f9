#pragma once

// What the benchmarks that run against the demo site share.

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "demo_site.h"

namespace ovrindle::bench {

// The middle of a benchmark's rounds: one busy moment of the machine does not move it.
inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The demo site on loopback, started at its first use and kept for the program's life
// (never stopped: the benchmark's threads may still be using it at exit). Without it no
// benchmark can run, so a site that cannot start ends the program.
inline demo::DemoSite& StartedSite() {
  static demo::DemoSite* site = [] {
    auto* s = new demo::DemoSite;
    if (!s->Start()) std::abort();
    return s;
  }();
  return *site;
}

}  // namespace ovrindle::bench
