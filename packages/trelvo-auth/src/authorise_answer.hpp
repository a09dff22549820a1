// What an answer of the token service's api/authorise endpoint means.
//
// Both refreshers that post to api/authorise (the access-key one and the federated one) read
// the answer here. A pure function over the HttpResponse; any thread.
#pragma once

#include "result.hpp"
#include "token.hpp"
#include "transport.hpp"

namespace trelvo::auth {

// A 2xx AuthoriseResponse is a Bearer token (its expiry taken as it is, not compared with any
// clock); a 2xx body that is not one is RequestError with the JSON reader's error; any other
// status is the billing failure its body names, else ServerError "<status>: <body text>" (the
// body with invalid UTF-8 replaced).
Result<Token> read_authorise_answer(const HttpResponse& response);

}  // namespace trelvo::auth
