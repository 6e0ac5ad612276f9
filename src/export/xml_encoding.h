#pragma once
// The "gb2312" output encoding of the XML export where libxml2 has no iconv (Windows):
// registered with libxml2 once, before the first export. Characters outside GB2312 are
// refused, so libxml2 writes them as character references, as it does through iconv.

namespace ovrindle {

void RegisterXmlGb2312Encoding();

}  // namespace ovrindle
