#pragma once
// QR codes read back from picture files by another program (zbarimg, of zbar-tools), as a
// phone's camera app would: the tests never read a code with the encoder that wrote it.

#include <filesystem>
#include <string>

namespace ovrindle::testing_support {

// What the QR code(s) in the picture file hold, one line each, as `zbarimg --raw -q`
// prints them without the last line feed; empty when none can be read. Throws
// std::runtime_error when zbarimg cannot be started.
std::string ReadQrCode(const std::filesystem::path& picture);

}  // namespace ovrindle::testing_support
