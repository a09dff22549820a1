#include "url/domain_to_ascii.hpp"

// ICU's UTS #46 processing is used rather than libidn2's: libidn2 adds the IDNA2008 code point
// rules on top and so rejects domains the URL Standard accepts, such as U+2603 SNOWMAN.
#include <algorithm>
#include <cstdlib>

#include "text/icu_library.hpp"

namespace trelvo::auth::detail {
namespace {

char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool starts_with_xn(std::string_view label) noexcept {
  return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

// True when domain is ASCII and no label starts with "xn--": then ToASCII only lower-cases.
bool is_plain_ascii(std::string_view domain) noexcept {
  if (std::any_of(domain.begin(), domain.end(), [](char c) { return (c & 0x80) != 0; })) {
    return false;
  }
  std::size_t start = 0;
  while (start <= domain.size()) {
    const auto dot = domain.find('.', start);
    const auto end = dot == std::string_view::npos ? domain.size() : dot;
    if (starts_with_xn(domain.substr(start, end - start))) return false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

Result<std::string, UrlError> library_to_ascii(std::string_view domain) {
  const icu::Api* const api = icu::api();
  static UIDNA* const idna = [api]() -> UIDNA* {
    if (api == nullptr) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* p = api->open_uts46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    return U_SUCCESS(status) ? p : nullptr;
  }();
  if (idna == nullptr || domain.size() > 0x7FFFFFFF) return unexpected(UrlError::kIdnaError);
  // Errors that belong to CheckHyphens and VerifyDnsLength, which the URL Standard turns off.
  constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                     UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  std::string out(domain.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t n =
        api->name_to_ascii_utf8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                out.data(), static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0) {
      return unexpected(UrlError::kIdnaError);
    }
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return unexpected(UrlError::kIdnaError);
}

}  // namespace

Result<std::string, UrlError> domain_to_ascii(std::string_view domain) {
  std::string out;
  if (is_plain_ascii(domain)) {
    out.reserve(domain.size());
    for (char c : domain) out.push_back(ascii_lower(c));
  } else {
    auto converted = library_to_ascii(domain);
    if (!converted) return converted;
    out = std::move(*converted);
  }
  if (out.empty()) return unexpected(UrlError::kIdnaError);
  return out;
}

}  // namespace trelvo::auth::detail
