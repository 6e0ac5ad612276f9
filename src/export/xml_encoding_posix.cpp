// The XML export's encodings on a POSIX system: libxml2 converts through iconv, which has
// GB2312 and declares it by the name asked.

#include "export/xml_encoding.h"

namespace ovrindle {

void RegisterXmlGb2312Encoding() {}

void KeepGb2312NameAsAsked(std::string& /*document*/) {}

}  // namespace ovrindle
