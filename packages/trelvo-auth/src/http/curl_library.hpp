// libcurl, loaded the first time it is needed instead of when the program (or the Node.js
// module) is loaded: libcurl and the libraries it pulls in cost more to load than everything
// else of the add-on together, and a program that never sends a request never needs them.
//
// The functions below are libcurl's, under their names without the curl_ prefix, and call
// through to libcurl's own. While libcurl cannot be loaded, the functions that make handles
// make none (every transfer then fails as if out of memory) and the rest report failure.
// Any thread: libcurl is loaded once, under a once-flag.
#pragma once

#include <curl/curl.h>

#include <utility>

namespace trelvo::auth::curl {

// The functions used, by their names without the curl_ prefix.
// clang-format off
#define TRELVO_CURL_FUNCTIONS(X)                                                    \
  X(global_init_mem)                                                                \
  X(easy_init) X(easy_cleanup) X(easy_setopt) X(easy_getinfo) X(easy_strerror)      \
  X(slist_append) X(slist_free_all)                                                 \
  X(multi_init) X(multi_cleanup) X(multi_setopt) X(multi_add_handle)                \
  X(multi_remove_handle) X(multi_socket_action) X(multi_info_read) X(multi_strerror) \
  X(url) X(url_dup) X(url_set) X(url_get) X(url_cleanup) X(free)
// clang-format on

struct Api {
#define TRELVO_CURL_SLOT(name) decltype(&::curl_##name) name;
  TRELVO_CURL_FUNCTIONS(TRELVO_CURL_SLOT)
#undef TRELVO_CURL_SLOT
};

// libcurl's functions, loaded on the first call and libcurl then initialised once
// (initialise_curl in curl_global.hpp: the wiping memory functions) before anything else calls
// it; null when libcurl cannot be loaded.
const Api* api() noexcept;

// A function of the TLS library as libcurl itself reaches it: the process's own definition
// first (a host that exports one, such as Node.js), else the one libcurl was loaded with, so
// that objects made here and by libcurl belong to one TLS library. Null when there is none.
void* tls_function(const char* name) noexcept;

inline CURL* easy_init() noexcept { return api() ? api()->easy_init() : nullptr; }
inline void easy_cleanup(CURL* easy) noexcept {
  if (api()) api()->easy_cleanup(easy);
}
template <class T>
CURLcode easy_setopt(CURL* easy, CURLoption option, T value) noexcept {
  return api() ? api()->easy_setopt(easy, option, value) : CURLE_FAILED_INIT;
}
template <class T>
CURLcode easy_getinfo(CURL* easy, CURLINFO info, T out) noexcept {
  return api() ? api()->easy_getinfo(easy, info, out) : CURLE_FAILED_INIT;
}
inline const char* easy_strerror(CURLcode code) noexcept {
  return api() ? api()->easy_strerror(code) : "libcurl could not be loaded";
}
inline curl_slist* slist_append(curl_slist* list, const char* text) noexcept {
  return api() ? api()->slist_append(list, text) : nullptr;
}
inline void slist_free_all(curl_slist* list) noexcept {
  if (api()) api()->slist_free_all(list);
}
inline CURLM* multi_init() noexcept { return api() ? api()->multi_init() : nullptr; }
inline CURLMcode multi_cleanup(CURLM* multi) noexcept {
  return api() ? api()->multi_cleanup(multi) : CURLM_INTERNAL_ERROR;
}
template <class T>
CURLMcode multi_setopt(CURLM* multi, CURLMoption option, T value) noexcept {
  return api() ? api()->multi_setopt(multi, option, value) : CURLM_INTERNAL_ERROR;
}
inline CURLMcode multi_add_handle(CURLM* multi, CURL* easy) noexcept {
  return api() ? api()->multi_add_handle(multi, easy) : CURLM_INTERNAL_ERROR;
}
inline CURLMcode multi_remove_handle(CURLM* multi, CURL* easy) noexcept {
  return api() ? api()->multi_remove_handle(multi, easy) : CURLM_INTERNAL_ERROR;
}
inline CURLMcode multi_socket_action(CURLM* multi, curl_socket_t fd, int events,
                                     int* running) noexcept {
  return api() ? api()->multi_socket_action(multi, fd, events, running) : CURLM_INTERNAL_ERROR;
}
inline CURLMsg* multi_info_read(CURLM* multi, int* left) noexcept {
  return api() ? api()->multi_info_read(multi, left) : nullptr;
}
inline const char* multi_strerror(CURLMcode code) noexcept {
  return api() ? api()->multi_strerror(code) : "libcurl could not be loaded";
}
inline CURLU* url() noexcept { return api() ? api()->url() : nullptr; }
inline CURLU* url_dup(CURLU* handle) noexcept { return api() ? api()->url_dup(handle) : nullptr; }
inline CURLUcode url_set(CURLU* handle, CURLUPart part, const char* text,
                         unsigned int flags) noexcept {
  return api() ? api()->url_set(handle, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}
inline CURLUcode url_get(CURLU* handle, CURLUPart part, char** text, unsigned int flags) noexcept {
  return api() ? api()->url_get(handle, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}
inline void url_cleanup(CURLU* handle) noexcept {
  if (api()) api()->url_cleanup(handle);
}
inline void free(void* p) noexcept {
  if (api()) api()->free(p);
}

}  // namespace trelvo::auth::curl
