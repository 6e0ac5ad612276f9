// winsock2.h before ws2tcpip.h, which builds on it.
#include <winsock2.h>
//
#include <ws2tcpip.h>

#include "collect/platform.h"

namespace ovrindle {

long ConnectionRefusedError() {
  return WSAECONNREFUSED;
}

bool IsIpAddressText(const std::string& text) {
  unsigned char address[16];
  return inet_pton(AF_INET, text.c_str(), address) == 1 ||
         inet_pton(AF_INET6, text.c_str(), address) == 1;
}

}  // namespace ovrindle
