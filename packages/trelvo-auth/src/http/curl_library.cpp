#include "http/curl_library.hpp"

#include <dlfcn.h>

#include <mutex>

#include "http/curl_global.hpp"

namespace trelvo::auth::curl {
namespace {

// libcurl's ABI has kept this name since 2006.
constexpr const char* kSoname = "libcurl.so.4";

void* g_handle = nullptr;  // set once, under the once-flag
Api g_api{};
bool g_loaded = false;

template <class F>
bool bind(F& slot, const char* name) {
  slot = reinterpret_cast<F>(dlsym(g_handle, name));
  return slot != nullptr;
}

// libcurl now calls memory functions of this module, and it stays loaded (g_handle is never
// closed). Node.js unloads an add-on when the last environment that loaded it ends, and a later
// environment loads it afresh at another address, where libcurl, initialised once per process,
// would still call the old functions. Pinning the module keeps them where libcurl points.
void pin_this_module() noexcept {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&pin_this_module), &info) == 0 || info.dli_fname == nullptr) {
    return;
  }
  // A handle that is never closed: RTLD_NODELETE keeps the module mapped for the process's life.
  (void)dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

void load() noexcept {
  g_handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (g_handle == nullptr) return;
#define TRELVO_CURL_BIND(name) bind(g_api.name, "curl_" #name)&&
  const bool bound = TRELVO_CURL_FUNCTIONS(TRELVO_CURL_BIND) true;
#undef TRELVO_CURL_BIND
  if (!bound) return;
  g_loaded = detail::initialise_curl(g_api.global_init_mem) == CURLE_OK;
  if (g_loaded) pin_this_module();
}

std::once_flag g_once;

}  // namespace

const Api* api() noexcept {
  std::call_once(g_once, load);
  return g_loaded ? &g_api : nullptr;
}

void* tls_function(const char* name) noexcept {
  if (void* own = dlsym(RTLD_DEFAULT, name)) return own;
  if (api() == nullptr) return nullptr;
  return dlsym(g_handle, name);
}

}  // namespace trelvo::auth::curl
