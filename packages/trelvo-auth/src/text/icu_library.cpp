/*
 * Loads ICU's common library on the first call of api() and keeps the function pointers in g_api.
 * Later calls from any thread read the same result, and a failed load is not tried again.
 */
#include "text/icu_library.hpp"

#include <dlfcn.h>
#include <unicode/uvernum.h>

#include <mutex>

// ICU's symbols carry its major version (u_charType is u_charType_72); so does its soname.
#define TRELVO_ICU_TEXT2(x) #x
// The extra level lets ICU's renaming macros expand before the name becomes a string.
#define TRELVO_ICU_TEXT(x) TRELVO_ICU_TEXT2(x)

namespace trelvo::auth::icu {
namespace {

constexpr const char* kSoname = "libicuuc.so." TRELVO_ICU_TEXT(U_ICU_VERSION_MAJOR_NUM);

Api g_api{};
bool g_loaded = false;
std::once_flag g_once;

template <class F>
bool bind(void* handle, F& slot, const char* name) {
  slot = reinterpret_cast<F>(dlsym(handle, name));
  return slot != nullptr;
}

void load() noexcept {
  void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return;
  // A single missing symbol leaves g_loaded false, so api() never hands out a partly filled table.
  g_loaded = bind(handle, g_api.has_binary_property, TRELVO_ICU_TEXT(u_hasBinaryProperty)) &&
             bind(handle, g_api.char_type, TRELVO_ICU_TEXT(u_charType)) &&
             bind(handle, g_api.open_uts46, TRELVO_ICU_TEXT(uidna_openUTS46)) &&
             bind(handle, g_api.name_to_ascii_utf8, TRELVO_ICU_TEXT(uidna_nameToASCII_UTF8));
}

}  // namespace

const Api* api() noexcept {
  std::call_once(g_once, load);
  return g_loaded ? &g_api : nullptr;
}

}  // namespace trelvo::auth::icu
