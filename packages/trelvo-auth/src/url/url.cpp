/*
 * Turns text into a Url by preparing the input, running the parser over it and wrapping the
 * resulting record. The constructor and set_path both rebuild the two cached strings after the
 * record changes, so href and path agree with it.
 */
#include "url/url.hpp"

#include <limits>
#include <utility>

namespace trelvo::auth {
namespace {

constexpr std::size_t kMaxUrlLength = std::numeric_limits<std::uint32_t>::max();

}  // namespace

Url::Url(detail::UrlRecord record) : record_(std::move(record)) { update_serialisation(); }

Result<Url, UrlError> Url::parse(std::string_view input, const Url* base) {
  // Refusing an oversized input here avoids preparing and parsing it first.
  if (input.size() > kMaxUrlLength) return unexpected(UrlError::kOverflow);
  const std::string prepared = detail::prepare_url_input(input, true);
  auto record = detail::basic_url_parse(prepared, base != nullptr ? &base->record_ : nullptr);
  if (!record) return unexpected(record.error());
  Url url(std::move(*record));
  // Percent-encoding can triple the length of what went in.
  if (url.href_.size() > kMaxUrlLength) return unexpected(UrlError::kOverflow);
  return url;
}

void Url::set_path(std::string_view path) {
  detail::replace_url_path(record_, path);
  update_serialisation();
}

void Url::update_serialisation() {
  href_ = detail::serialise_url(record_);
  path_ = detail::serialise_path(record_);
}

}  // namespace trelvo::auth
