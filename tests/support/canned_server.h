#pragma once
// A loopback server for the answers the demo site cannot give (an interim 100, a 2xx with
// a Location header, no answer at all, a crawling body): each connection gets the same
// bytes, then is closed.

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/loopback_server.h"

namespace ovrindle::testing_support {

// How a reply goes out: all at once, or its first `head` bytes at once and then `bytes`
// every `every` (a crawling server).
struct Pace {
  size_t head = 0;
  size_t bytes = 0;
  std::chrono::milliseconds every{0};
};

class CannedServer {
 public:
  explicit CannedServer(std::string reply, Pace pace = {})
      : reply_(std::move(reply)),
        pace_(pace),
        server_(8, [this](int connection, const std::string& head) { Answer(connection, head); }) {}

  int port() const { return server_.port(); }
  std::string address() const { return server_.address(); }
  // The request heads received, oldest first.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void Answer(int connection, const std::string& head) {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(head);
    }
    size_t sent = 0;
    while (sent < reply_.size() && !server_.stopping()) {
      size_t piece = reply_.size() - sent;
      if (pace_.bytes > 0 && sent >= pace_.head) {
        piece = std::min(piece, pace_.bytes);
        std::this_thread::sleep_for(pace_.every);
      } else if (pace_.bytes > 0) {
        piece = pace_.head - sent;
      }
      if (!LoopbackServer::SendAll(connection, reply_.data() + sent, piece)) break;
      sent += piece;
    }
  }

  std::string reply_;
  Pace pace_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  // Last: its thread stops before the members above go.
  LoopbackServer server_;
};

}  // namespace ovrindle::testing_support
