#pragma once
// The "gb2312" output encoding of the XML export, as the system's libxml2 gives it. With
// iconv (POSIX) libxml2 has it already and the functions below do nothing. Without iconv
// (Windows) a converter is registered with libxml2 once, before the first export; it
// refuses characters outside GB2312, so libxml2 writes them as character references, as
// it does through iconv. One file per system, chosen in CMake: xml_encoding_posix.cpp,
// xml_encoding_windows.cpp.

#include <string>

namespace ovrindle {

void RegisterXmlGb2312Encoding();

// libxml2 declares a registered encoding by its name in capitals ("GB2312"), where iconv's
// keeps the name as asked; this puts "gb2312" back, so the files are the same bytes.
void KeepGb2312NameAsAsked(std::string& document);

}  // namespace ovrindle
