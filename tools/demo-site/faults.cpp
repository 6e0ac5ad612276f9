/*
 * Matches the configured faults against a request and carries them out. Closeness ranks each key
 * against the request target; the maps yield their closest key, while in the sets any match is
 * enough. FaultAnswer builds a replacement page or returns nullopt, and SendAnswer writes the
 * answer it is given, replacement or real page, into the response, so a chosen status can also be
 * cut or chunked. Nothing here keeps state between requests.
 */
#include "faults.h"

#include <httplib.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace ovrindle::demo {
namespace {

std::string PathOf(const std::string& target) {
  return target.substr(0, target.find('?'));
}

// How closely `key` names the request: 3 a path with parameters that the query holds,
// 2 the path itself, 1 "*", 0 not at all.
int Closeness(const std::string& key, const std::string& target) {
  if (key == "*") return 1;
  const size_t question = key.find('?');
  if (question == std::string::npos) return key == PathOf(target) ? 2 : 0;
  if (key.substr(0, question) != PathOf(target)) return 0;
  const size_t query_at = target.find('?');
  // Both between '&'s, so that a parameter matches only a whole parameter of the query.
  std::string query = "&";
  if (query_at != std::string::npos) query.append(target, query_at + 1);
  query += '&';
  // Each parameter of the key must be found, in whatever order: with the query "toPage=20", the
  // key's toPage=2 is sought as "&toPage=2&" and fails. Empty parameters are skipped, so a key
  // ending in '?' matches its path with any query and still ranks 3.
  for (size_t start = question + 1; start <= key.size();) {
    size_t end = key.find('&', start);
    if (end == std::string::npos) end = key.size();
    std::string wanted = "&";
    wanted.append(key, start, end - start);
    wanted += '&';
    if (end > start && query.find(wanted) == std::string::npos) return 0;
    start = end + 1;
  }
  return 3;
}

template <typename Map>
typename Map::const_iterator FindFor(const Map& map, const std::string& target) {
  auto best = map.end();
  int closest = 0;
  for (auto it = map.begin(); it != map.end(); ++it) {
    const int closeness = Closeness(it->first, target);
    // Strictly greater, so between two keys of equal rank the one sorted first in the map stays.
    if (closeness > closest) {
      closest = closeness;
      best = it;
    }
  }
  return best;
}

}  // namespace

bool FaultApplies(const std::set<std::string>& paths, const std::string& target) {
  for (const std::string& key : paths)
    if (Closeness(key, target) > 0) return true;
  return false;
}

std::optional<Page> FaultAnswer(const Faults& faults, const std::string& target,
                                const std::string& affiliate_host) {
  // A status wins over a body chosen for the same request, even when the body's key is closer.
  if (const auto it = FindFor(faults.status, target); it != faults.status.end()) {
    Page page = ErrorPage(it->second, "演示站按要求返回的状态。");
    // 204 and 304 answers never carry a body.
    if (page.status == 204 || page.status == 304) page.body.clear();
    if (page.status >= 301 && page.status <= 308 && page.status != 304)
      page.headers.emplace_back("Location", "http://" + affiliate_host + "/spreader/moved.htm");
    if (page.status == 401)
      page.headers.emplace_back("WWW-Authenticate", "Basic realm=\"alimama\"");
    return page;
  }
  if (const auto it = FindFor(faults.body, target); it != faults.body.end())
    return Page{200, it->second, {}};
  return std::nullopt;
}

void SendAnswer(const Faults& faults, const std::string& target, Page answer,
                httplib::Response& response) {
  if (FaultApplies(faults.empty_body, target)) answer.body.clear();
  response.status = answer.status;
  for (auto& [name, value] : answer.headers) response.headers.emplace(name, value);
  if (FaultApplies(faults.cut_body, target)) {
    // The provider runs after this function has returned, so the lambda shares ownership of the
    // body.
    auto body = std::make_shared<std::string>(std::move(answer.body));
    response.set_content_provider(body->size(), answer.type,
                                  [body](size_t, size_t, httplib::DataSink& sink) {
                                    sink.write(body->data(), body->size() / 2);
                                    return false;  // closes the connection short of the length
                                  });
  } else if (FaultApplies(faults.chunked, target)) {
    auto body = std::make_shared<std::string>(std::move(answer.body));
    response.set_chunked_content_provider(
        answer.type, [body](size_t offset, httplib::DataSink& sink) {
          // A body of 2500 bytes goes out at offsets 0, 1000 and 2000, the last piece holding 500;
          // done() is called in that third round.
          if (offset < body->size())
            sink.write(body->data() + offset, std::min<size_t>(1000, body->size() - offset));
          if (offset + 1000 >= body->size()) sink.done();
          return true;
        });
  } else {
    response.set_content(answer.body, answer.type);
  }
}

}  // namespace ovrindle::demo
