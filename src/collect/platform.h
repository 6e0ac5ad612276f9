#pragma once
// What the HTTP engine and the cookie rules need of the system's network functions. One
// file per system, chosen in CMake: platform_posix.cpp, platform_windows.cpp.

#include <string>

namespace ovrindle {

// The system's error number for a refused connection, as libcurl reports it
// (ECONNREFUSED, or WSAECONNREFUSED on Windows).
long ConnectionRefusedError();

// Whether text is an IPv4 or IPv6 address (without brackets), as the system's inet_pton
// reads them.
bool IsIpAddressText(const std::string& text);

}  // namespace ovrindle
