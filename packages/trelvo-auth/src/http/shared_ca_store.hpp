// The CA certificates that HTTPS clients verify peers with, read once per process and shared
// by every client's TLS connections.
//
// Left to itself, libcurl parses the CA file into a certificate store of its own for every
// client (one connection pool), so each client would hold its own copy of the whole system
// bundle. Instead each client's TLS contexts receive, through CURLOPT_SSL_CTX_FUNCTION, the
// one store of their trust settings (file and optional directory), made on first use with the
// verification flags libcurl itself would set, and kept for the life of the process. A file
// that cannot be read is tried again by the next connection. Any thread.
#pragma once

#include <curl/curl.h>

#include "http/proxy_environment.hpp"

namespace trelvo::auth::detail {

// Sets up `easy` to verify with the shared store of `trust`, which must outlive the handle.
// Falls back to libcurl's own reading of the files when the TLS library does not offer the
// context callback.
void use_shared_ca_store(CURL* easy, const TrustStore& trust);

}  // namespace trelvo::auth::detail
