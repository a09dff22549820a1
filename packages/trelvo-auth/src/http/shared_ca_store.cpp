#include "http/shared_ca_store.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace trelvo::auth::detail {
namespace {

std::mutex g_stores_mu;
// Keyed by file and directory; never freed (a process uses a handful of trust settings).
std::map<std::pair<std::string, std::string>, X509_STORE*>& stores() {
  static auto* map = new std::map<std::pair<std::string, std::string>, X509_STORE*>();
  return *map;
}

// The store of `trust`, read on first use; null when its file or directory cannot be read.
X509_STORE* shared_store(const TrustStore& trust) {
  std::pair<std::string, std::string> key(trust.ca_file, trust.ca_dir.value_or(std::string()));
  std::lock_guard lock(g_stores_mu);
  if (const auto it = stores().find(key); it != stores().end()) return it->second;
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) return nullptr;
  const bool loaded = X509_STORE_load_file(store, trust.ca_file.c_str()) == 1 &&
                      (!trust.ca_dir || X509_STORE_load_path(store, trust.ca_dir->c_str()) == 1);
  if (!loaded) {
    X509_STORE_free(store);
    return nullptr;
  }
  // As libcurl sets them on the stores it makes.
  X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  stores().emplace(std::move(key), store);
  return store;
}

// CURLOPT_SSL_CTX_FUNCTION: the context takes a reference on the shared store; idle
// connections give their read and write buffers back.
CURLcode install_store(CURL* /*easy*/, void* ssl_ctx, void* data) {
  X509_STORE* store = shared_store(*static_cast<const TrustStore*>(data));
  if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  X509_STORE_up_ref(store);
  SSL_CTX_set_cert_store(ctx, store);
  SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
  return CURLE_OK;
}

}  // namespace

void use_shared_ca_store(CURL* easy, const TrustStore& trust) {
  if (curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &install_store) == CURLE_OK) {
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &trust);
    // Nothing for libcurl to read: the store comes from the callback.
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, nullptr);
    return;
  }
  curl_easy_setopt(easy, CURLOPT_CAINFO, trust.ca_file.c_str());
  curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, trust.ca_file.c_str());
  if (trust.ca_dir) {
    curl_easy_setopt(easy, CURLOPT_CAPATH, trust.ca_dir->c_str());
    curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, trust.ca_dir->c_str());
  }
}

}  // namespace trelvo::auth::detail
