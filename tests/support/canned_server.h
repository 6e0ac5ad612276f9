#pragma once
// A loopback server for the answers the demo site cannot give (an interim 100, a 2xx with
// a Location header, no answer at all, a crawling body): each connection gets the same
// bytes, then is closed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
  explicit CannedServer(std::string reply, Pace pace = {}) : reply_(std::move(reply)), pace_(pace) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~CannedServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  CannedServer(const CannedServer&) = delete;
  CannedServer& operator=(const CannedServer&) = delete;

  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The request heads received, oldest first.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int connection = accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      std::string head;
      char buffer[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd c{connection, POLLIN, 0};
        if (poll(&c, 1, 2000) <= 0) break;
        const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<size_t>(n));
      }
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(head);
      }
      size_t sent = 0;
      while (sent < reply_.size() && !stop_) {
        size_t piece = reply_.size() - sent;
        if (pace_.bytes > 0 && sent >= pace_.head) {
          piece = std::min(piece, pace_.bytes);
          std::this_thread::sleep_for(pace_.every);
        } else if (pace_.bytes > 0) {
          piece = pace_.head - sent;
        }
        const ssize_t n = send(connection, reply_.data() + sent, piece, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      close(connection);
    }
  }

  std::string reply_;
  Pace pace_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace ovrindle::testing_support
