// Reads QR codes with zbarimg.

#include "support/qr_reader.h"

#include <stdexcept>

#include "support/child_process.h"

namespace ovrindle::testing_support {

std::string ReadQrCode(const std::filesystem::path& picture) {
  // Binary: the code's bytes as they are, not converted to another character set.
  const ChildResult r = RunChild({"/usr/bin/zbarimg", "--raw", "-q", "-Sbinary", picture.string()});
  if (r.status < 0 || r.status == 127)
    throw std::runtime_error("zbarimg cannot be started (zbar-tools): " + r.error);
  std::string text = r.out;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace ovrindle::testing_support
