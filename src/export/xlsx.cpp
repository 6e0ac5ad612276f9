#include "export/xlsx.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#ifdef _WIN32
#include <fstream>
#include <sstream>
#endif

namespace ovrindle {
namespace {

// Captions of the columns, as the window's table heads them.
constexpr std::array<const char*, kResultCells> kCaptions = {"标题", "价格", "图片",   "推广链接",
                                                             "卖家", "信用", "所在地", "店铺链接"};
constexpr size_t kPriceColumn = 1;
// Cells that hold an address: the picture, the promotion link and the shop link.
constexpr std::array<bool, kResultCells> kLinkColumn = {false, false, true,  true,
                                                        false, false, false, true};

// Excel's limits: characters in a cell, bytes in a link, links in a sheet.
constexpr size_t kMaxCellChars = 32767;
constexpr size_t kMaxLinkLength = 2079;
constexpr size_t kMaxLinks = 65530;

constexpr double kMinColumnWidth = 6;
constexpr double kMaxColumnWidth = 60;

#ifdef _WIN32
// A file the workbook is written to and read back from, in the user's temporary folder,
// removed when done. libxlsxwriter keeps its own temporary files in the same folder:
// by default it would make them in the root of the drive, which users may not write to.
class Scratch {
 public:
  Scratch() {
    char folder[MAX_PATH + 1];
    char file[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length > MAX_PATH || GetTempFileNameA(folder, "ovx", 0, file) == 0) {
      error_ = EACCES;
      return;
    }
    folder_ = folder;
    name_ = file;
  }
  ~Scratch() {
    if (!name_.empty()) DeleteFileA(name_.c_str());
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  int error() const { return error_; }
  const std::string& name() const { return name_; }
  const char* folder() const { return folder_.c_str(); }

  // The whole content, or the error.
  int Read(std::string& out) const {
    std::ifstream in(name_, std::ios::binary);
    if (!in) return EIO;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return EIO;
    out = std::move(bytes).str();
    return 0;
  }

 private:
  int error_ = 0;
  std::string folder_;
  std::string name_;
};
#else
// A file the workbook is written to and read back from: an anonymous memory file where
// the system has them, so nothing is left on disk, otherwise an unlinked file in the
// temporary folder. libxlsxwriter opens it again by name.
class Scratch {
 public:
  Scratch() {
    fd_ = memfd_create("ovrindle-xlsx", MFD_CLOEXEC);
    if (fd_ >= 0) {
      name_ = "/proc/self/fd/" + std::to_string(fd_);
      if (access(name_.c_str(), W_OK) == 0) return;
      close(fd_);
    }
    const char* tmp = std::getenv("TMPDIR");
    name_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/ovrindle-xlsx.XXXXXX";
    fd_ = mkostemp(name_.data(), O_CLOEXEC);
    error_ = fd_ < 0 ? errno : 0;
    if (fd_ < 0) name_.clear();
  }
  ~Scratch() {
    if (fd_ < 0) return;
    if (name_.rfind("/proc/", 0) != 0) unlink(name_.c_str());
    close(fd_);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  int error() const { return error_; }
  const std::string& name() const { return name_; }
  // Where libxlsxwriter keeps its own temporary files: its default.
  const char* folder() const { return nullptr; }

  // The whole content, or the error.
  int Read(std::string& out) const {
    struct stat st {};
    if (fstat(fd_, &st) != 0) return errno;
    out.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n < 0 ? errno : EIO;
      done += static_cast<size_t>(n);
    }
    return 0;
  }

 private:
  int fd_ = -1;
  int error_ = 0;
  std::string name_;
};
#endif

bool IsDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A price of digits with at most two decimals is a number; anything else stays text.
bool IsPrice(std::string_view s) {
  const size_t point = s.find('.');
  const std::string_view whole = s.substr(0, point);
  if (whole.empty() || whole.size() > 12 || !IsDigits(whole)) return false;
  if (point == std::string_view::npos) return true;
  const std::string_view decimals = s.substr(point + 1);
  return !decimals.empty() && decimals.size() <= 2 && IsDigits(decimals);
}

bool IsLink(const std::string& s) {
  return s.size() <= kMaxLinkLength && (s.rfind("http://", 0) == 0 || s.rfind("https://", 0) == 0);
}

bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Display width in a spreadsheet column: wide (East Asian) characters take two.
size_t DisplayWidth(const std::string& utf8) {
  size_t width = 0;
  for (char c : utf8) {
    if (IsContinuation(c)) continue;
    width += static_cast<unsigned char>(c) >= 0xE0 ? 2 : 1;
  }
  return width;
}

// Cuts text longer than a cell holds, visibly, at a character's start.
void FitCell(std::string& utf8) {
  size_t chars = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (IsContinuation(utf8[i])) continue;
    if (++chars == kMaxCellChars) {
      utf8.resize(i);
      utf8 += "…";
      return;
    }
  }
}

std::string Reason(lxw_error error) {
  return lxw_strerror(error);
}

struct WorkbookCloser {
  void operator()(lxw_workbook* w) const { workbook_close(w); }
};

}  // namespace

ExportedBytes XlsxBytes(const ResultTable& table, int cells) {
  const Scratch scratch;
  if (scratch.name().empty()) return {{}, std::strerror(scratch.error())};

  // Rows go out to libxlsxwriter's temporary file as they are written, so a long run is
  // not held in memory a second time.
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = const_cast<char*>(scratch.folder());
  std::unique_ptr<lxw_workbook, WorkbookCloser> owned(
      workbook_new_opt(scratch.name().c_str(), &options));
  lxw_workbook* book = owned.get();
  if (!book) return {{}, Reason(LXW_ERROR_CREATING_XLSX_FILE)};
  lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
  lxw_format* header = workbook_add_format(book);
  format_set_bold(header);
  lxw_format* price = workbook_add_format(book);
  format_set_num_format(price, "0.00");
  lxw_format* text = workbook_add_format(book);
  format_set_num_format(text, "@");  // typed-over cells stay text too
  lxw_format* link = workbook_get_default_url_format(book);
  if (!sheet || !header || !price || !text) return {{}, Reason(LXW_ERROR_MEMORY_MALLOC_FAILED)};

  const auto columns = static_cast<size_t>(cells);
  std::array<size_t, kResultCells> widths{};
  for (size_t c = 0; c < columns; ++c) {
    worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), kCaptions[c], header);
    widths[c] = DisplayWidth(kCaptions[c]);
  }
  size_t links = 0;
  for (size_t r = 0; r < table.size(); ++r) {
    const auto row = static_cast<lxw_row_t>(r + 1);
    for (size_t c = 0; c < columns; ++c) {
      const auto col = static_cast<lxw_col_t>(c);
      std::string value = XmlCellText(table[r].Cells[c]);
      FitCell(value);
      widths[c] = std::max(widths[c], DisplayWidth(value));
      lxw_error written = LXW_ERROR_PARAMETER_VALIDATION;
      if (c == kPriceColumn && IsPrice(value)) {
        written =
            worksheet_write_number(sheet, row, col, std::strtod(value.c_str(), nullptr), price);
      } else if (kLinkColumn[c] && links < kMaxLinks && IsLink(value)) {
        written =
            worksheet_write_url_opt(sheet, row, col, value.c_str(), link, value.c_str(), nullptr);
        links += written == LXW_NO_ERROR;
      }
      if (written != LXW_NO_ERROR)
        written = worksheet_write_string(sheet, row, col, value.c_str(), text);
      if (written != LXW_NO_ERROR) return {{}, Reason(written)};
    }
  }
  for (size_t c = 0; c < columns; ++c) {
    const double width =
        std::clamp(static_cast<double>(widths[c]) + 2, kMinColumnWidth, kMaxColumnWidth);
    worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), width,
                         nullptr);
  }
  worksheet_freeze_panes(sheet, 1, 0);

  const lxw_error closed = workbook_close(owned.release());
  if (closed != LXW_NO_ERROR) return {{}, Reason(closed)};
  ExportedBytes out;
  if (const int error = scratch.Read(out.bytes)) return {{}, std::strerror(error)};
  return out;
}

}  // namespace ovrindle
