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

// Initialises libcurl with the wiping memory functions; later calls do nothing. Any thread.
void initialise_curl();

// A CURLOPT_SSL_CTX_FUNCTION: makes OpenSSL cleanse the decrypted application data in its
// read buffer once it has been handed to libcurl, and the buffer when it is freed.
CURLcode cleanse_tls_plaintext(CURL* easy, void* ssl_ctx, void* data);

}  // namespace trelvo::auth::detail
