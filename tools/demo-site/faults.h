#pragma once
// The demo site's faults: answers that go wrong on purpose (a delay, a chosen status or
// body, an empty or cut-off body, chunks, silence), so that failures can be repeated.

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "pages.h"

namespace httplib {
struct Response;
}

namespace ovrindle::demo {

// Faults, each for chosen request paths ("/spreader/auction_list.htm"), for a path with
// chosen query parameters ("/spreader/auction_list.htm?toPage=2": each NAME=VALUE after the
// '?' among the request's, as sent), or for every path when the set or map holds "*". The
// closest key counts: path with parameters, then path, then "*". Checked in the order
// listed.
struct Faults {
  // Waited before every answer (silence included).
  std::chrono::milliseconds delay{0};
  // The request is read and never answered; the connection stays open until the site
  // stops (or the client gives up).
  std::set<std::string> silent;
  // This status instead of the page, with a short HTML body (none for 204 and 304); a
  // redirect carries a Location header naming /spreader/moved.htm, a 401 a
  // WWW-Authenticate challenge.
  std::map<std::string, int> status;
  // The page's full Content-Length is announced, half of the page sent, and the
  // connection closed.
  std::set<std::string> cut_body;
  // 200 with an empty body.
  std::set<std::string> empty_body;
  // 200 with this body (GBK bytes) instead of the page.
  std::map<std::string, std::string> body;
  // The answer is sent in chunked transfer coding, in pieces of 1000 bytes.
  std::set<std::string> chunked;
};

// True when a key of `paths` names the request `target` (path and query, as received).
bool FaultApplies(const std::set<std::string>& paths, const std::string& target);

// The answer that a chosen status or body puts in place of the page of `target`; nullopt
// when the page is to be served. A redirect leads to `affiliate_host`.
std::optional<Page> FaultAnswer(const Faults& faults, const std::string& target,
                                const std::string& affiliate_host);

// Puts the answer into the response: emptied, cut short or chunked when the faults say so,
// whole otherwise.
void SendAnswer(const Faults& faults, const std::string& target, Page answer,
                httplib::Response& response);

}  // namespace ovrindle::demo
