// The few ICU functions the library uses, from ICU's common library loaded the first time one
// is needed instead of when the program (or the Node.js module) is loaded: most programs never
// meet a character outside ASCII where these are asked.
//
// Each function is ICU's, under its own name in this namespace. While ICU cannot be loaded the
// character properties are false and UTS #46 processing cannot be opened. Any thread: ICU is
// loaded once, under a once-flag.
#pragma once

#include <unicode/uchar.h>
#include <unicode/uidna.h>

namespace trelvo::auth::icu {

struct Api {
  decltype(&::u_hasBinaryProperty) has_binary_property;
  decltype(&::u_charType) char_type;
  decltype(&::uidna_openUTS46) open_uts46;
  decltype(&::uidna_nameToASCII_UTF8) name_to_ascii_utf8;
};

// Null when ICU cannot be loaded.
const Api* api() noexcept;

inline bool has_binary_property(UChar32 c, UProperty property) noexcept {
  return api() != nullptr && api()->has_binary_property(c, property) != 0;
}
// U_UNASSIGNED while ICU cannot be loaded.
inline int8_t char_type(UChar32 c) noexcept {
  return api() ? api()->char_type(c) : static_cast<int8_t>(U_UNASSIGNED);
}

}  // namespace trelvo::auth::icu
