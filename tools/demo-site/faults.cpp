#include "faults.h"

#include <httplib.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace ovrindle::demo {
namespace {

template <typename Map>
typename Map::const_iterator FindFor(const Map& map, const std::string& path) {
  const auto it = map.find(path);
  return it != map.end() ? it : map.find("*");
}

}  // namespace

bool FaultApplies(const std::set<std::string>& paths, const std::string& path) {
  return paths.count(path) || paths.count("*");
}

std::optional<Page> FaultAnswer(const Faults& faults, const std::string& path,
                                const std::string& affiliate_host) {
  if (const auto it = FindFor(faults.status, path); it != faults.status.end()) {
    Page page = ErrorPage(it->second, "演示站按要求返回的状态。");
    // 204 and 304 answers never carry a body.
    if (page.status == 204 || page.status == 304) page.body.clear();
    if (page.status >= 301 && page.status <= 308 && page.status != 304)
      page.headers.emplace_back("Location", "http://" + affiliate_host + "/spreader/moved.htm");
    if (page.status == 401)
      page.headers.emplace_back("WWW-Authenticate", "Basic realm=\"alimama\"");
    return page;
  }
  if (const auto it = FindFor(faults.body, path); it != faults.body.end())
    return Page{200, it->second, {}};
  return std::nullopt;
}

void SendAnswer(const Faults& faults, const std::string& path, Page answer,
                httplib::Response& response) {
  if (FaultApplies(faults.empty_body, path)) answer.body.clear();
  response.status = answer.status;
  for (auto& [name, value] : answer.headers) response.headers.emplace(name, value);
  if (FaultApplies(faults.cut_body, path)) {
    auto body = std::make_shared<std::string>(std::move(answer.body));
    response.set_content_provider(body->size(), answer.type,
                                  [body](size_t, size_t, httplib::DataSink& sink) {
                                    sink.write(body->data(), body->size() / 2);
                                    return false;  // closes the connection short of the length
                                  });
  } else if (FaultApplies(faults.chunked, path)) {
    auto body = std::make_shared<std::string>(std::move(answer.body));
    response.set_chunked_content_provider(
        answer.type, [body](size_t offset, httplib::DataSink& sink) {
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
