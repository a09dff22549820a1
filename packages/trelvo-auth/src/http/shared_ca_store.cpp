#include "http/shared_ca_store.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "http/curl_global.hpp"
#include "http/curl_library.hpp"

namespace trelvo::auth::detail {
namespace {

// The TLS library's functions, taken as libcurl reaches them (curl_library.hpp), so that the
// store belongs to the library whose contexts receive it.
struct Tls {
  decltype(&::X509_STORE_new) store_new;
  decltype(&::X509_STORE_free) store_free;
  decltype(&::X509_STORE_up_ref) store_up_ref;
  decltype(&::X509_STORE_load_file) load_file;
  decltype(&::X509_STORE_load_path) load_path;
  decltype(&::X509_STORE_set_flags) set_flags;
  decltype(&::SSL_CTX_set_cert_store) set_cert_store;
  decltype(&::SSL_CTX_ctrl) ctx_ctrl;
};

template <class F>
bool bind(F& slot, const char* name) {
  slot = reinterpret_cast<F>(curl::tls_function(name));
  return slot != nullptr;
}

// Null when the TLS library's functions cannot be found.
const Tls* tls() {
  static const Tls* const loaded = []() -> const Tls* {
    static Tls t{};
    const bool bound =
        bind(t.store_new, "X509_STORE_new") && bind(t.store_free, "X509_STORE_free") &&
        bind(t.store_up_ref, "X509_STORE_up_ref") && bind(t.load_file, "X509_STORE_load_file") &&
        bind(t.load_path, "X509_STORE_load_path") && bind(t.set_flags, "X509_STORE_set_flags") &&
        bind(t.set_cert_store, "SSL_CTX_set_cert_store") && bind(t.ctx_ctrl, "SSL_CTX_ctrl");
    return bound ? &t : nullptr;
  }();
  return loaded;
}

std::mutex g_stores_mu;
// Keyed by file and directory; never freed (a process uses a handful of trust settings).
std::map<std::pair<std::string, std::string>, X509_STORE*>& stores() {
  static auto* map = new std::map<std::pair<std::string, std::string>, X509_STORE*>();
  return *map;
}

// The store of `trust`, read on first use; null when its file or directory cannot be read.
X509_STORE* shared_store(const Tls& t, const TrustStore& trust) {
  std::pair<std::string, std::string> key(trust.ca_file, trust.ca_dir.value_or(std::string()));
  std::lock_guard lock(g_stores_mu);
  if (const auto it = stores().find(key); it != stores().end()) return it->second;
  X509_STORE* store = t.store_new();
  if (store == nullptr) return nullptr;
  const bool loaded = t.load_file(store, trust.ca_file.c_str()) == 1 &&
                      (!trust.ca_dir || t.load_path(store, trust.ca_dir->c_str()) == 1);
  if (!loaded) {
    t.store_free(store);
    return nullptr;
  }
  // As libcurl sets them on the stores it makes.
  t.set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  stores().emplace(std::move(key), store);
  return store;
}

// CURLOPT_SSL_CTX_FUNCTION: the context takes a reference on the shared store; idle
// connections give their read and write buffers back; decrypted data is cleansed.
CURLcode install_store(CURL* /*easy*/, void* ssl_ctx, void* data) {
  const Tls* t = tls();
  if (t == nullptr) return CURLE_SSL_CERTPROBLEM;
  cleanse_tls_plaintext(ssl_ctx);
  X509_STORE* store = shared_store(*t, *static_cast<const TrustStore*>(data));
  if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  t->store_up_ref(store);
  t->set_cert_store(ctx, store);
  t->ctx_ctrl(ctx, SSL_CTRL_MODE, SSL_MODE_RELEASE_BUFFERS, nullptr);  // SSL_CTX_set_mode
  return CURLE_OK;
}

}  // namespace

void use_shared_ca_store(CURL* easy, const TrustStore& trust) {
  if (tls() != nullptr &&
      curl::easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &install_store) == CURLE_OK) {
    curl::easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &trust);
    // Nothing for libcurl to read: the store comes from the callback.
    curl::easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl::easy_setopt(easy, CURLOPT_PROXY_CAINFO, nullptr);
    curl::easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl::easy_setopt(easy, CURLOPT_PROXY_CAPATH, nullptr);
    return;
  }
  curl::easy_setopt(easy, CURLOPT_CAINFO, trust.ca_file.c_str());
  curl::easy_setopt(easy, CURLOPT_PROXY_CAINFO, trust.ca_file.c_str());
  if (trust.ca_dir) {
    curl::easy_setopt(easy, CURLOPT_CAPATH, trust.ca_dir->c_str());
    curl::easy_setopt(easy, CURLOPT_PROXY_CAPATH, trust.ca_dir->c_str());
  }
}

}  // namespace trelvo::auth::detail
