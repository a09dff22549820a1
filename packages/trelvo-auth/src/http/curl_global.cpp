#include "http/curl_global.hpp"

#include <malloc.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <cstring>

#include "http/curl_library.hpp"
#include "secret.hpp"

namespace trelvo::auth::detail {
namespace {

void* wiping_malloc(std::size_t size) { return std::malloc(size); }

void wiping_free(void* block) {
  if (block == nullptr) return;
  wipe(block, ::malloc_usable_size(block));
  std::free(block);
}

// Never lets the C library move a block without wiping the old one: a block that still fits
// stays where it is, a bigger one is a copy into a new block.
void* wiping_realloc(void* block, std::size_t size) {
  if (block == nullptr) return std::malloc(size);
  const std::size_t usable = ::malloc_usable_size(block);
  if (size <= usable) return block;
  void* grown = std::malloc(size);
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, block, usable);
  wiping_free(block);
  return grown;
}

char* wiping_strdup(const char* text) {
  const std::size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

void* wiping_calloc(std::size_t count, std::size_t size) { return std::calloc(count, size); }

}  // namespace

CURLcode initialise_curl(decltype(&::curl_global_init_mem) global_init_mem) {
  return global_init_mem(CURL_GLOBAL_DEFAULT, &wiping_malloc, &wiping_free, &wiping_realloc,
                         &wiping_strdup, &wiping_calloc);
}

bool cleanse_tls_plaintext(void* ssl_ctx) {
  // Taken as libcurl reaches it, so that it belongs to the TLS library of the context.
  using SetOptions = decltype(&::SSL_CTX_set_options);
  static const auto set_options =
      reinterpret_cast<SetOptions>(curl::tls_function("SSL_CTX_set_options"));
  if (set_options == nullptr) return false;
  set_options(static_cast<SSL_CTX*>(ssl_ctx), SSL_OP_CLEANSE_PLAINTEXT);
  return true;
}

}  // namespace trelvo::auth::detail
