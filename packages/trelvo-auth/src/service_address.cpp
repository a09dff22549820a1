/*
 * Works out the base address against which token service paths are resolved. choose_base_url ties
 * the steps together: an explicit address returns before the environment is read; otherwise the
 * override is parsed first and the region's address built second, so a malformed override is the
 * error reported when both fail. URL parse errors are turned into text inside the error that is
 * returned.
 */
#include "service_address.hpp"

#include "build_config.hpp"
#include "environment.hpp"

namespace trelvo::auth {

Result<Url, RegionError> service_url_for_region(Region region) {
  const std::string written = region.written_form();
  std::string text = "https://" + written + "." + build::kTokenServiceHost + "/";
  auto url = Url::parse(text);
  if (!url) {
    return unexpected(RegionError{"Invalid service URL for OTS in region " + written + ": " +
                                  std::string(url_error_text(url.error()))});
  }
  return std::move(*url);
}

Result<std::optional<Url>> ots_host_override() {
  const auto value = unicode_env("OM_OTS_HOST");
  if (!value || value->empty()) return std::optional<Url>();
  auto url = Url::parse(*value);
  if (!url) return unexpected(AuthError::invalid_url(url_error_text(url.error())));
  return std::optional<Url>(std::move(*url));
}

// A path of "/v1" becomes "/v1/", "/v1/" stays as it is, and an empty path becomes "/".
Url ensure_trailing_slash(Url url) {
  const std::string_view path = url.path();
  if (!path.empty() && path.back() == '/') return url;
  std::string with_slash(path);
  with_slash += '/';
  url.set_path(with_slash);
  return url;
}

Result<Url> choose_base_url(std::optional<Url> explicit_url, Region region) {
  if (explicit_url) return ensure_trailing_slash(std::move(*explicit_url));
  auto override_url = ots_host_override();
  if (!override_url) return unexpected(std::move(override_url).error());
  auto region_url = service_url_for_region(region);
  if (!region_url) return unexpected(AuthError::unsupported_region(std::move(region_url).error()));
  // The first star opens the Result, the second the optional inside it: a successful lookup may
  // still hold no override.
  if (*override_url) return ensure_trailing_slash(std::move(**override_url));
  return ensure_trailing_slash(std::move(*region_url));
}

}  // namespace trelvo::auth
