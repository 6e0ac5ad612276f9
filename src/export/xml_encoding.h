#pragma once
// The "gb2312" output encoding of the XML export where libxml2 has no iconv (Windows):
// registered with libxml2 once, before the first export. Characters outside GB2312 are
// refused, so libxml2 writes them as character references, as it does through iconv.

#include <string>

namespace ovrindle {

void RegisterXmlGb2312Encoding();

// libxml2 declares a registered encoding by its name in capitals ("GB2312"), where iconv's
// keeps the name as asked; this puts "gb2312" back, so the files are the same bytes.
void KeepGb2312NameAsAsked(std::string& document);

}  // namespace ovrindle
