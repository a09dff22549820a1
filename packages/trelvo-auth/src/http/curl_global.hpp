// The process-wide set-up of libcurl: once per process, before any other libcurl call, with
// memory functions that wipe every block libcurl hands back.
//
// libcurl keeps whole requests (headers and body, so access keys and tokens), the answers it
// received and their decompression state in blocks of its own; with these functions none of
// them survives in freed memory. Blocks that OpenSSL or Brotli allocate themselves are not
// libcurl's and are not covered here (see cleanse_tls_plaintext).
#pragma once

#include <curl/curl.h>

namespace trelvo::auth::detail {

// Initialises libcurl with the wiping memory functions, through its curl_global_init_mem. Run
// once, by the loader of libcurl (curl_library.hpp), before any other libcurl call.
CURLcode initialise_curl(decltype(&::curl_global_init_mem) global_init_mem);

// For the TLS context callback (shared_ca_store.hpp): makes OpenSSL cleanse the decrypted
// application data in its read buffer once it has been handed to libcurl, and the buffer when
// it is freed. False when the TLS library offers no way to ask for it.
bool cleanse_tls_plaintext(void* ssl_ctx);

}  // namespace trelvo::auth::detail
