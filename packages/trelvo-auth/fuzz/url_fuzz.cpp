// Fuzzes Url::parse, alone and against a base, and Url::set_path. Besides crashes and
// sanitizer reports it catches unstable serialisations: a URL's href must parse again to the
// same href.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace {

using trelvo::auth::Url;

void check_stable(const Url& url, const char* what, std::string_view input) {
  auto again = Url::parse(url.href());
  if (!again || again->href() != url.href()) {
    std::fprintf(stderr, "%s: href %s of input [%.*s] reparses as %s\n", what, url.href().c_str(),
                 static_cast<int>(input.size()), input.data(),
                 again ? again->href().c_str() : "a failure");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto url = Url::parse(input)) {
    check_stable(*url, "parse", input);
    (void)url->join("api/authorise");
  }

  static const Url base = *Url::parse("https://eu-west-1.aws.auth.trelvo.dev/ots/?q=1#f");
  static const Url file_base = *Url::parse("file:///C:/dir/file");
  static const Url opaque_base = *Url::parse("mailto:team@example.com");
  for (const Url* b : {&base, &file_base, &opaque_base}) {
    if (auto joined = b->join(input)) check_stable(*joined, "join", input);
  }

  Url with_path = base;
  with_path.set_path(input);
  check_stable(with_path, "set_path", input);
  return 0;
}
