// libxml2's GBK encoding on Windows, through code page 936 instead of iconv.

#include <libxml/encoding.h>

#include <cstring>
#include <mutex>

#include "export/xml_encoding.h"
#include "text/gbk.h"

namespace ovrindle {
namespace {

// The assigned cells of GB2312 (EUC-CN), row by row: GBK fills more of the same byte
// range, and those characters are not GB2312.
bool InGb2312(unsigned char lead, unsigned char trail) {
  if (trail < 0xA1 || trail > 0xFE) return false;
  auto in = [trail](int from, int to) { return trail >= from && trail <= to; };
  switch (lead) {
    case 0xA1:
    case 0xA3:
      return true;
    case 0xA2:
      return in(0xB1, 0xE2) || in(0xE5, 0xEE) || in(0xF1, 0xFC);
    case 0xA4:
      return in(0xA1, 0xF3);
    case 0xA5:
      return in(0xA1, 0xF6);
    case 0xA6:
      return in(0xA1, 0xB8) || in(0xC1, 0xD8);
    case 0xA7:
      return in(0xA1, 0xC1) || in(0xD1, 0xF1);
    case 0xA8:
      return in(0xA1, 0xBA) || in(0xC5, 0xE9);
    case 0xA9:
      return in(0xA4, 0xEF);
    default:
      if (lead >= 0xB0 && lead <= 0xD6) return true;
      if (lead == 0xD7) return trail <= 0xF9;
      return lead >= 0xD8 && lead <= 0xF7;
  }
}

// libxml2's output converter: UTF-8 in, GB2312 out. Stops at a character GB2312 lacks
// (-2, so libxml2 writes a character reference), and leaves a character cut off by the end
// of the input for the next call.
int Utf8ToGb2312(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  int i = 0;
  int o = 0;
  int result = 0;
  while (i < *inlen) {
    const unsigned char b = in[i];
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (i + n > *inlen) break;
    const auto gbk = Utf8ToGbk(std::string_view(reinterpret_cast<const char*>(in + i), n));
    const bool fits =
        gbk && ((gbk->size() == 1 && static_cast<unsigned char>((*gbk)[0]) < 0x80) ||
                (gbk->size() == 2 && InGb2312(static_cast<unsigned char>((*gbk)[0]),
                                              static_cast<unsigned char>((*gbk)[1]))));
    if (!fits) {
      result = -2;
      break;
    }
    if (o + static_cast<int>(gbk->size()) > *outlen) break;
    std::memcpy(out + o, gbk->data(), gbk->size());
    o += static_cast<int>(gbk->size());
    i += n;
  }
  *inlen = i;
  *outlen = o;
  return result == 0 ? o : result;
}

}  // namespace

void RegisterXmlGb2312Encoding() {
  static std::once_flag once;
  std::call_once(once, [] { xmlNewCharEncodingHandler("GB2312", nullptr, Utf8ToGb2312); });
}

void KeepGb2312NameAsAsked(std::string& document) {
  const std::string_view declared = "<?xml version=\"1.0\" encoding=\"GB2312\"?>";
  if (document.compare(0, declared.size(), declared) == 0)
    document.replace(declared.find("GB2312"), 6, "gb2312");
}

}  // namespace ovrindle
