#pragma once
// A loopback server in front of another one (the demo site) that answers the requests
// whose target holds a chosen text with canned bytes of its own (headers cut short,
// garbage, headers too large to hold) and passes every other request on, one connection
// at a time: faults of the wire that an HTTP server library does not make.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace ovrindle::testing_support {

class FaultyFront {
 public:
  // Requests whose target holds `match` get `reply` and a closed connection; the others
  // go to 127.0.0.1:`backend_port`.
  FaultyFront(int backend_port, std::string match, std::string reply)
      : backend_port_(backend_port), match_(std::move(match)), reply_(std::move(reply)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FaultyFront() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  FaultyFront(const FaultyFront&) = delete;
  FaultyFront& operator=(const FaultyFront&) = delete;

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Requests answered with the canned reply.
  int faulted() const { return faulted_.load(); }

 private:
  static sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
  }

  static bool SendAll(int fd, const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  void Serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      std::string head;
      char buffer[8192];
      while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd c{client, POLLIN, 0};
        if (poll(&c, 1, 2000) <= 0) break;
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<size_t>(n));
      }
      const size_t line_end = head.find("\r\n");
      if (line_end != std::string::npos &&
          head.substr(0, line_end).find(match_) != std::string::npos) {
        ++faulted_;
        SendAll(client, reply_);
      } else if (line_end != std::string::npos) {
        Pass(client, head.insert(line_end + 2, "Connection: close\r\n"));
      }
      close(client);
    }
  }

  // One request to the backend, its whole answer back (the backend closes after it).
  void Pass(int client, const std::string& head) {
    const int backend = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(backend_port_);
    if (connect(backend, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        SendAll(backend, head)) {
      char buffer[16384];
      for (;;) {
        pollfd b{backend, POLLIN, 0};
        if (stop_ || poll(&b, 1, 5000) <= 0) break;
        const ssize_t n = recv(backend, buffer, sizeof buffer, 0);
        if (n <= 0 || !SendAll(client, std::string(buffer, static_cast<size_t>(n)))) break;
      }
    }
    close(backend);
  }

  int backend_port_;
  std::string match_;
  std::string reply_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> faulted_{0};
  std::thread thread_;
};

}  // namespace ovrindle::testing_support
