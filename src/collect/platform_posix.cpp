// What the HTTP engine and the cookie rules need of a POSIX system's network functions.

#include <arpa/inet.h>

#include <cerrno>

#include "collect/platform.h"

namespace ovrindle {

long ConnectionRefusedError() {
  return ECONNREFUSED;
}

bool IsIpAddressText(const std::string& text) {
  unsigned char address[16];
  return inet_pton(AF_INET, text.c_str(), address) == 1 ||
         inet_pton(AF_INET6, text.c_str(), address) == 1;
}

}  // namespace ovrindle
