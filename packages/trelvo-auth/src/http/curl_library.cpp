#include "http/curl_library.hpp"

#include <dlfcn.h>

#include <mutex>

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

void load() noexcept {
  g_handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (g_handle == nullptr) return;
#define TRELVO_CURL_BIND(name) bind(g_api.name, "curl_" #name)&&
  const bool bound = TRELVO_CURL_FUNCTIONS(TRELVO_CURL_BIND) true;
#undef TRELVO_CURL_BIND
  if (!bound) return;
  g_api.global_init(CURL_GLOBAL_DEFAULT);
  g_loaded = true;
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
