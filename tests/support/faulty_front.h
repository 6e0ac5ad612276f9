#pragma once
// A loopback server in front of another one (the demo site) that answers the requests
// whose target holds a chosen text with canned bytes of its own (headers cut short,
// garbage, headers too large to hold) and passes every other request on, one connection
// at a time: faults of the wire that an HTTP server library does not make.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <utility>

#include "support/loopback_server.h"

namespace ovrindle::testing_support {

class FaultyFront {
 public:
  // Requests whose target holds `match` get `reply` and a closed connection; the others
  // go to 127.0.0.1:`backend_port`.
  FaultyFront(int backend_port, std::string match, std::string reply)
      : backend_port_(backend_port),
        match_(std::move(match)),
        reply_(std::move(reply)),
        server_(16, [this](int client, const std::string& head) { Answer(client, head); }) {}

  std::string address() const { return server_.address(); }
  // Requests answered with the canned reply.
  int faulted() const { return faulted_.load(); }

 private:
  void Answer(int client, std::string head) {
    const size_t line_end = head.find("\r\n");
    if (line_end == std::string::npos) return;
    if (head.substr(0, line_end).find(match_) != std::string::npos) {
      ++faulted_;
      LoopbackServer::SendAll(client, reply_);
    } else {
      Pass(client, head.insert(line_end + 2, "Connection: close\r\n"));
    }
  }

  // One request to the backend, its whole answer back (the backend closes after it).
  void Pass(int client, const std::string& head) {
    const int backend = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = LoopbackServer::Loopback(backend_port_);
    if (connect(backend, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        LoopbackServer::SendAll(backend, head)) {
      char buffer[16384];
      for (;;) {
        pollfd b{backend, POLLIN, 0};
        if (server_.stopping() || poll(&b, 1, 5000) <= 0) break;
        const ssize_t n = recv(backend, buffer, sizeof buffer, 0);
        if (n <= 0 || !LoopbackServer::SendAll(client, buffer, static_cast<size_t>(n))) break;
      }
    }
    close(backend);
  }

  int backend_port_;
  std::string match_;
  std::string reply_;
  std::atomic<int> faulted_{0};
  // Last: its thread stops before the members above go.
  LoopbackServer server_;
};

}  // namespace ovrindle::testing_support
