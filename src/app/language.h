#pragma once
// The collect command in the user's language: its English messages looked up in the
// catalogue of translations (po/), through GNU gettext where the system has it, and
// through the catalogue reader of src/text/mo_catalog.h on Windows, where it has not. One
// file per system, chosen in CMake: language_gettext.cpp, language_windows.cpp.
//
// A message is marked _("...") where it is shown; N_("...") marks one kept in a table and
// shown later through _() of its pointer; P_(singular, plural, n) picks the form that goes
// with a count. xgettext finds the messages by these names (po/CMakeLists.txt).

#include <string>

namespace ovrindle {

// The catalogues' name: share/locale/<language>/LC_MESSAGES/ovrindle-collect.mo.
inline constexpr const char* kMessageDomain = "ovrindle-collect";

// Chooses the language from the user's settings (the locale on a POSIX system) and finds
// the catalogues: beside the program (share/locale in its folder, as in the build tree and
// the Windows folder), under the program's ../share/locale (an installed tree), or where
// the program was to be installed. Call once, before any message is shown; until then
// every message is its English text. Numbers keep the C locale's form whatever the user's,
// so option values and exports read and write the same everywhere.
void UseUserLanguage();

// The message in the user's language, or itself (English) without a translation.
#if defined(__GNUC__)
__attribute__((format_arg(1)))
#endif
const char*
Translate(const char* message);

// The form of a message that goes with `count`: singular or plural in English.
#if defined(__GNUC__)
__attribute__((format_arg(1))) __attribute__((format_arg(2)))
#endif
const char*
TranslatePlural(const char* singular, const char* plural, unsigned long count);

// A message with its %s, %d, %zu... filled as printf fills them: a translation may move
// them around the sentence's words, so messages are not put together from pieces.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string
MessageText(const char* format, ...);

}  // namespace ovrindle

#define _(message) ::ovrindle::Translate(message)
#define N_(message) message
#define P_(singular, plural, count) ::ovrindle::TranslatePlural(singular, plural, count)
