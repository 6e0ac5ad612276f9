#pragma once
// The scraping components that live as long as the program: the settings and the three
// matchers, each kept for its role so that its compiled patterns stay with it.

#include <string>

#include "collect/matcher.h"
#include "text/settings.h"

namespace ovrindle {

struct Scraper {
  explicit Scraper(Settings s) : settings(std::move(s)) {}

  Settings settings;
  Matcher list_matcher{MatcherKind::List};      // the list page and promotion pages
  Matcher field_matcher{MatcherKind::Field};    // pieces cut from either
  Matcher seller_matcher{MatcherKind::Seller};  // the seller page
};

}  // namespace ovrindle
