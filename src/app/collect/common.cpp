// What the command's modes share (see common.h).

#include "app/collect/common.h"

#include <cstdio>

#include "app/language.h"
#include "text/escape.h"
#include "text/messages.h"

namespace ovrindle {

// The newline is added here, so callers pass one line without an ending.
void Warn(const std::string& text) {
  std::fprintf(stderr, "ovrindle-collect: %s\n", text.c_str());
}

// A problem text is printed whether or not a library comes back with it, so callers test only the
// pointer and need not repeat the reason.
std::unique_ptr<Library> OpenLibrary() {
  const std::string path = DefaultLibraryPath();
  if (path.empty()) {
    Warn("资料库的位置无法确定（没有 HOME 或 XDG_DATA_HOME），这次不使用资料库");
    return nullptr;
  }
  std::string problem;
  std::unique_ptr<Library> library = Library::Open(path, &problem);
  if (!problem.empty()) Warn(problem);
  return library;
}

bool ToStandardOutput(const Options& o) {
  return o.output.empty() || o.output == "-";
}

// A good write hands `status` back unchanged: Collect passes kExitIncomplete (4) for a run with
// gaps and still gets 4 once its rows are written.
int WriteExport(const ResultTable& table, const Options& o, bool with_seller, int status) {
  const SellerColumns seller = with_seller ? SellerColumns::With : SellerColumns::Without;
  if (ToStandardOutput(o)) {
    const auto [bytes, error] = ExportBytes(table, seller, o.export_as);
    if (error) {
      Warn(MessageText(_("cannot make the export: %s"), error->c_str()));
      return kExitWriteFailed;
    }
    // fwrite may leave bytes in stdio's buffer, so without the flush a full disk or closed pipe
    // could go unnoticed and the status would claim a good write.
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        std::fflush(stdout) != 0) {
      std::perror(
          (std::string("ovrindle-collect: ") + _("cannot write the export to standard output"))
              .c_str());
      return kExitWriteFailed;
    }
    return status;
  }
  if (auto error = ExportFile(table, seller, o.export_as, o.output)) {
    Warn(*error);
    return kExitWriteFailed;
  }
  return status;
}

std::string ListingCell(const std::string& text) {
  std::string cell;
  for (size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could compare as less than
    // 0x20 and Chinese text would be escaped.
    const auto byte = static_cast<unsigned char>(text[i]);
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8, and the mask 0xE0 accepts just those second
    // bytes: C2 9B becomes \xc2\x9b, while C2 A0, the no-break space, is copied.
    const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                    (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
    if (byte == '\t') {
      cell += "\\t";
    } else if (byte == '\n') {
      cell += "\\n";
    } else if (byte == '\r') {
      cell += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      cell += "\\x";
      AppendHex(cell, byte, HexDigits::kLower);
    } else if (c1) {
      for (const size_t at : {i, i + 1}) {
        cell += "\\x";
        AppendHex(cell, static_cast<unsigned char>(text[at]), HexDigits::kLower);
      }
      // The second byte of the pair is already written, so the loop must step over it.
      ++i;
    } else {
      cell += text[i];
    }
  }
  return cell;
}

}  // namespace ovrindle
