/*
 * Turns a checked HttpRequest into a configured libcurl easy handle, gathers the answer through
 * libcurl's callbacks, and ends in one HttpResponse or TransportError. CurlTransfer::prepare
 * validates the request and sets the options; while the exchange runs, on_header and on_body fill
 * the transfer's buffers and may stop it early by returning 0. They leave the reason in
 * redirect_refused_ or body_too_large_, which finish reads before the CURLcode, and take_result
 * then hands the outcome over. Request body, header list and error buffer are lent to libcurl, not
 * copied, so the transfer must outlive its easy handle's use of them.
 */
#include "http/curl_transfer.hpp"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "http/curl_global.hpp"
#include "http/curl_library.hpp"
#include "http/http_syntax.hpp"
#include "http/shared_ca_store.hpp"
#include "text/utf8_lossy.hpp"

namespace trelvo::auth::detail {
namespace {

// Typed long because curl_easy_setopt reads numeric options as long from its variable arguments.
// An eleventh redirect ends the transfer with CURLE_TOO_MANY_REDIRECTS, which finish reports as
// kRedirect.
constexpr long kMaxRedirects = 10;
constexpr const char* kProtocols = "http,https";
constexpr const char* kAcceptEncoding = "gzip,br";

std::string_view trim_ows(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // Only the back loses CR and LF, because header lines arrive with their line ending: ": abc
  // \r\n" after the colon becomes "abc".
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// A view, not a copy: the text must outlive the returned span.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Whether the text names a host right after "scheme://". libcurl accepts "https:///x" and
// "https:/x" and reads "x" as the host, so this is checked on the text itself.
bool has_host(std::string_view url) {
  const std::size_t separator = url.find("://");
  if (separator == std::string_view::npos) return false;
  std::string_view authority = url.substr(separator + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  // An IPv6 literal contains colons, so it can't be cut at the first one; more than two characters
  // means that "[]" is refused.
  if (authority.starts_with("[")) return authority.size() > 2;
  return !authority.substr(0, authority.find(':')).empty();
}

// The URL's scheme when libcurl can parse the URL, it names a host and its scheme is http or
// https; nullopt otherwise.
std::optional<std::string> checked_scheme(const std::string& url) {
  if (!has_host(url)) return std::nullopt;
  CURLU* parsed = curl::url();
  if (parsed == nullptr) return std::nullopt;
  std::optional<std::string> scheme;
  // The flag lets a URL with an unknown scheme parse, so the comparison below alone decides which
  // schemes pass.
  if (curl::url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* text = nullptr;
    if (curl::url_get(parsed, CURLUPART_SCHEME, &text, 0) == CURLUE_OK) {
      std::string_view name(text);
      if (name == "http" || name == "https") scheme.emplace(name);
    }
    curl::free(text);
  }
  curl::url_cleanup(parsed);
  return scheme;
}

// The status code of a status line ("HTTP/1.1 307 Temporary Redirect"); 0 when it has none.
long status_of(std::string_view line) {
  const std::size_t space = line.find(' ');
  // Three characters must follow the space. In "HTTP/1.1 307 Temporary Redirect" the space is at
  // 8, so at least 12 characters are needed, and the digits build 3, 30, 307.
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  long status = 0;
  for (const char c : line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    status = status * 10 + (c - '0');
  }
  return status;
}

// The value of a header line when its name is `name` (any case), else nullopt.
std::optional<std::string_view> header_value(std::string_view line, std::string_view name) {
  // The length test comes first so that reading line[name.size()] stays within the line. Requiring
  // the colon exactly there keeps a longer name with the same beginning from matching.
  if (line.size() <= name.size() || line[name.size()] != ':' ||
      !equals_ignore_case(line.substr(0, name.size()), name)) {
    return std::nullopt;
  }
  return trim_ows(line.substr(name.size() + 1));
}

// Scheme, host and port of a parsed URL; nullopt when a part is missing.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;

  bool same_as(const Origin& other) const {
    return scheme == other.scheme && equals_ignore_case(host, other.host) && port == other.port;
  }
};

// libcurl allocates the text, so it is copied into a string and released here; callers have
// nothing to free.
std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* text = nullptr;
  if (curl::url_get(url, part, &text, flags) != CURLUE_OK) return std::nullopt;
  std::string value(text);
  curl::free(text);
  return value;
}

std::optional<Origin> origin_of(CURLU* url) {
  auto scheme = url_part(url, CURLUPART_SCHEME);
  auto host = url_part(url, CURLUPART_HOST);
  auto port = url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{std::move(*scheme), std::move(*host), std::move(*port)};
}

bool drops_the_body(long status) { return status == 301 || status == 302 || status == 303; }

}  // namespace

// Works in two passes: the first splits the block into lines, the second groups equal names at the
// place of their first appearance, keeping the order of their values. "A: 1", "B: 2", "a: 3"
// becomes a=1, a=3, b=2; repeated headers stay separate pairs.
HeaderList response_header_pairs(std::string_view header_block) {
  // Names are views into header_block, while values are owned because a folded line may still be
  // appended to them.
  std::vector<std::pair<std::string_view, SecretString>> parsed;
  bool first_line = true;
  while (!header_block.empty()) {
    const std::size_t end = header_block.find('\n');
    std::string_view line = header_block.substr(0, end);
    // A last line without '\n' is taken whole, and the block is then emptied, so the loop ends.
    header_block.remove_prefix(end == std::string_view::npos ? header_block.size() : end + 1);
    if (first_line) {  // the status line
      first_line = false;
      continue;
    }
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      // An obsolete folded continuation of the previous value.
      if (!parsed.empty()) {
        parsed.back().second.append(" ");
        parsed.back().second.append(trim_ows(line));
      }
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    parsed.emplace_back(line.substr(0, colon), SecretString(trim_ows(line.substr(colon + 1))));
  }

  HeaderList pairs;
  pairs.reserve(parsed.size());
  std::vector<bool> taken(parsed.size(), false);
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    if (taken[i]) continue;
    // Starting at i itself makes the first appearance go through the same path as its repeats;
    // taken keeps each line from being emitted twice.
    for (std::size_t j = i; j < parsed.size(); ++j) {
      if (taken[j] || !equals_ignore_case(parsed[i].first, parsed[j].first)) continue;
      taken[j] = true;
      SecretString name(parsed[i].first);
      // Lowers ASCII letters only, so the result doesn't depend on the process locale.
      std::transform(name.data(), name.data() + name.size(), name.data(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      });
      pairs.emplace_back(std::move(name), utf8_lossy(as_bytes(parsed[j].second.reveal())));
    }
  }
  return pairs;
}

CurlTransfer::CurlTransfer(HttpRequest request) : request_(std::move(request)) {}

CurlTransfer::~CurlTransfer() {
  // The easy handle goes first because it still refers to the header list and to the members. The
  // lines are wiped before slist_free_all, since afterwards their memory can no longer be reached.
  if (easy_ != nullptr) curl::easy_cleanup(easy_);
  for (curl_slist* node = header_lines_; node != nullptr; node = node->next) {
    wipe(node->data, std::strlen(node->data));
  }
  curl::slist_free_all(header_lines_);
}

Result<std::shared_ptr<CurlTransfer>, TransportError> CurlTransfer::prepare(
    HttpRequest request, const CurlClientConfig& config) {
  // A null method becomes empty text, since a string_view must not be built from a null pointer.
  // The view refers to the method's characters, not to the request object, so it is still used
  // after the request is moved.
  const std::string_view method = request.method == nullptr ? "" : request.method;
  if (!is_http_token(method)) return unexpected(TransportError::invalid_method());
  for (const auto& [name, value] : request.headers) {
    if (!is_valid_header_value(value.reveal())) {
      return unexpected(TransportError::invalid_header_value());
    }
  }
  // Captures request by reference, so it is for use only before the move below; later errors take
  // the URL from transfer->request_.
  auto builder_error = [&] {
    return unexpected(TransportError::client(TransportErrorKind::kBuilder, request.url));
  };
  const auto scheme = checked_scheme(request.url);
  if (!scheme) return builder_error();
  for (const auto& [name, value] : request.headers) {
    if (!is_http_token(name.reveal())) return builder_error();
  }

  // The constructor is private, which rules out std::make_shared. From here the transfer owns
  // whatever is attached to it, and its destructor cleans up after an early return.
  std::shared_ptr<CurlTransfer> transfer(new CurlTransfer(std::move(request)));
  transfer->max_body_bytes_ = config.max_body_bytes;
  transfer->body_follows_redirects_ = transfer->request_.body && !transfer->request_.body->empty();
  CURL* easy = curl::easy_init();
  if (easy == nullptr) {
    return unexpected(TransportError::client(TransportErrorKind::kSend, transfer->request_.url,
                                             "cannot create a transfer"));
  }
  transfer->easy_ = easy;

  for (const auto& [name, value] : transfer->request_.headers) {
    // libcurl sends "name;" as a header with an empty value.
    SecretString line;
    line.reserve(name.size() + value.size() + 3);
    line.append(name.reveal());
    line.append(value.empty() ? ";" : ": ");
    line.append(value.reveal());
    line.append(std::string_view("\0", 1));
    // An authorization value must never reach diagnostic output. This libcurl has no
    // per-header flag for that; it shows header lines only through CURLOPT_VERBOSE or a debug
    // callback, and neither is ever set. It also drops a caller's authorization header when a
    // redirect leads to another host.
    curl_slist* grown = curl::slist_append(transfer->header_lines_, line.data());
    if (grown == nullptr) {
      return unexpected(
          TransportError::client(TransportErrorKind::kBuilder, transfer->request_.url));
    }
    // Assigned only after success: a failed append returns null but leaves the old list intact,
    // and the destructor must still find it.
    transfer->header_lines_ = grown;
  }
  // No "Expect: 100-continue" pause before large bodies.
  if (curl_slist* grown = curl::slist_append(transfer->header_lines_, "Expect:")) {
    transfer->header_lines_ = grown;
  }

  // May be a local because libcurl copies string options such as the URL and the proxy.
  const std::string proxy = config.proxies.proxy_for(*scheme);
  const SharedBody& body = transfer->request_.body;
  curl::easy_setopt(easy, CURLOPT_VERBOSE, 0L);
  // Keeps libcurl from using signals for timeouts, which would disturb a process with several
  // threads.
  curl::easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl::easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
  curl::easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error_buffer_);
  curl::easy_setopt(easy, CURLOPT_URL, transfer->request_.url.c_str());
  curl::easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kProtocols);
  curl::easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
  curl::easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->header_lines_);
  // CURLOPT_POST, unlike a custom method, lets libcurl switch to GET after a 301, 302 or 303.
  // CURLOPT_CUSTOMREQUEST replaces just the method word, so a GET with a body also takes that
  // branch and gets its body from the POST fields below.
  if (method == "POST") {
    curl::easy_setopt(easy, CURLOPT_POST, 1L);
  } else if (method == "GET" && (!body || body->empty())) {
    curl::easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    curl::easy_setopt(easy, CURLOPT_CUSTOMREQUEST, transfer->request_.method);
  }
  if (method == "POST" || (body && !body->empty())) {
    // Read in place: the shared body outlives the easy handle.
    static const char kEmpty = '\0';
    // A POST without a body still needs a non-null pointer: given null, libcurl would ask its read
    // callback for the body instead of sending zero bytes.
    const char* data =
        body && body->data() != nullptr ? reinterpret_cast<const char*>(body->data()) : &kEmpty;
    // The explicit size lets the body contain NUL bytes; without it libcurl would measure the body
    // with strlen.
    curl::easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                      static_cast<curl_off_t>(body ? body->size() : 0));
    curl::easy_setopt(easy, CURLOPT_POSTFIELDS, data);
  }
  curl::easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl::easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                    static_cast<long>(config.connect_timeout.count()));
  curl::easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(config.total_timeout.count()));
  curl::easy_setopt(easy, CURLOPT_MAXAGE_CONN, config.max_idle_age_seconds);
  curl::easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl::easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Makes libcurl decode the body as well, so on_body receives and counts decoded bytes.
  curl::easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, kAcceptEncoding);
  curl::easy_setopt(
      easy, CURLOPT_SSLVERSION,
      static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
  curl::easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl::easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  use_shared_ca_store(easy, config.trust);
  // An empty text means "no proxy" and keeps libcurl from reading the environment again.
  curl::easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
  if (config.proxies.no_proxy) {
    curl::easy_setopt(easy, CURLOPT_NOPROXY, config.proxies.no_proxy->c_str());
  }
  // Keeps a proxy's answer to CONNECT away from on_header, which would otherwise treat it as a
  // response block.
  curl::easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl::easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlTransfer::on_header);
  curl::easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
  curl::easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::on_body);
  curl::easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  return transfer;
}

// Called once per header line. A status line starts a fresh block, so after a 307 followed by a
// 200 only the headers of the 200 remain. Returning anything but the line's length makes libcurl
// stop with CURLE_WRITE_ERROR.
std::size_t CurlTransfer::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<CurlTransfer*>(self);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    transfer->header_block_.clear();
    transfer->header_block_complete_ = false;
    transfer->block_status_ = status_of(line);
    transfer->block_location_.reset();
  } else if (transfer->header_block_complete_) {
    return line.size();  // trailers after a chunked body are not kept
  }
  if (line == "\r\n" || line == "\n") {
    transfer->header_block_complete_ = true;
    const long status = transfer->block_status_;
    // A 3xx without a usable Location is not followed; it ends as an ordinary response.
    if (status >= 300 && status < 400 && transfer->block_location_ &&
        !transfer->block_location_->empty()) {
      // libcurl follows this redirect once the block ends, unless the transfer stops here.
      if (!transfer->redirect_allowed(status, *transfer->block_location_)) {
        transfer->redirect_refused_ = true;
        return 0;
      }
      // Lasts for the rest of the transfer: after a 303 has dropped the body, a later 307 may lead
      // to another origin, because there is no body left to send.
      if (drops_the_body(status)) transfer->body_follows_redirects_ = false;
    }
    return line.size();
  }
  if (auto location = header_value(line, "location")) transfer->block_location_.emplace(*location);
  transfer->header_block_.append(as_bytes(line));
  return line.size();
}

// Resolves the location against the URL that has just answered, which after earlier redirects is
// not the request's own. Whatever cannot be read or parsed counts as not allowed.
bool CurlTransfer::redirect_allowed(long status, std::string_view location) const {
  char* current_text = nullptr;
  if (curl::easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &current_text) != CURLE_OK ||
      current_text == nullptr) {
    return false;
  }
  CURLU* current = curl::url();
  CURLU* target = nullptr;
  std::optional<Origin> from;
  std::optional<Origin> to;
  if (current != nullptr &&
      curl::url_set(current, CURLUPART_URL, current_text, CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    from = origin_of(current);
    target = curl::url_dup(current);
  }
  const std::string location_text(location);
  if (target != nullptr &&
      curl::url_set(target, CURLUPART_URL, location_text.c_str(),
                    CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE) == CURLUE_OK) {
    to = origin_of(target);
  }
  curl::url_cleanup(target);
  curl::url_cleanup(current);
  if (!from || !to) return false;
  if (from->scheme == "https" && to->scheme != "https") return false;
  if (body_follows_redirects_ && !drops_the_body(status) && !from->same_as(*to)) return false;
  return true;
}

std::size_t CurlTransfer::on_body(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<CurlTransfer*>(self);
  SecretBytes& body = transfer->body_;
  const std::size_t limit = transfer->max_body_bytes_;
  const std::size_t length = size * count;
  // The body never exceeds the limit, so the subtraction can't wrap, whereas adding the sizes
  // first could. With a limit of 4194304 and 4194000 bytes held, a piece of 304 still fits and one
  // of 305 stops the transfer.
  if (length > limit - body.size()) {
    // Past the bound nothing more is read: the transfer stops here.
    transfer->body_too_large_ = true;
    return 0;
  }
  if (!transfer->body_reserved_) {
    transfer->body_reserved_ = true;
    // The announced length is just a hint for the first reservation, capped by the limit. It
    // counts encoded bytes, so a compressed body may outgrow it.
    curl_off_t announced = -1;
    if (curl::easy_getinfo(transfer->easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
            CURLE_OK &&
        announced > 0) {
      body.reserve(std::min(static_cast<std::size_t>(announced), limit));
    }
  }
  if (body.size() + length > body.capacity()) {
    // Doubling keeps the number of reallocations low: with 16000 bytes held, a capacity of 16384
    // and a piece of 1000, it reserves 32768. The cap at the limit is still enough, because the
    // check above has shown that the new size fits.
    body.reserve(std::min(std::max(body.size() + length, 2 * body.capacity()), limit));
  }
  body.append(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), length));
  return length;
}

// Decides between kBody and kSend for failures without a kind of their own. Interim 1xx and
// redirect 3xx heads don't count, since the final answer is still to come after them.
bool CurlTransfer::answer_head_received() const {
  long status = 0;
  curl::easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  return !body_.empty() ||
         (header_block_complete_ && status >= 200 && (status < 300 || status >= 400));
}

void CurlTransfer::finish(CURLcode code) {
  const std::string& url = request_.url;
  if (code == CURLE_OK) {
    long status = 0;
    curl::easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    HttpResponse response;
    response.status = static_cast<std::uint16_t>(status);
    response.headers = response_header_pairs(header_block_.as_text());
    response.body = SecretBytes(body_.bytes());  // exactly its length
    // Gives up the growth buffer now, as its capacity may be well above the body's length.
    body_ = SecretBytes();
    result_.emplace(std::move(response));
    return;
  }
  // Both flags are tested before the code, because a callback that returned 0 shows up as
  // CURLE_WRITE_ERROR, which the switch would report as a plain kBody.
  if (redirect_refused_) {
    result_.emplace(unexpect,
                    TransportError::client(TransportErrorKind::kRedirect, url,
                                           "redirect not followed: it leaves https or would "
                                           "send the request body to another origin"));
    return;
  }
  if (body_too_large_) {
    result_.emplace(unexpect,
                    TransportError::client(
                        TransportErrorKind::kBody, url,
                        "response body larger than " + std::to_string(max_body_bytes_) + " bytes"));
    return;
  }
  long redirects = 0;
  curl::easy_getinfo(easy_, CURLINFO_REDIRECT_COUNT, &redirects);
  TransportErrorKind kind;
  switch (code) {
    case CURLE_TOO_MANY_REDIRECTS:
      kind = TransportErrorKind::kRedirect;
      break;
    case CURLE_UNSUPPORTED_PROTOCOL:
      // After a redirect: one to a scheme other than http or https. Before any: an answer
      // that is no HTTP/1.x at all (an HTTP/0.9 answer or garbage).
      kind = redirects > 0 ? TransportErrorKind::kRedirect : TransportErrorKind::kSend;
      break;
    case CURLE_BAD_CONTENT_ENCODING:
      kind = TransportErrorKind::kDecode;
      break;
    case CURLE_URL_MALFORMAT:
      kind = TransportErrorKind::kBuilder;
      break;
    case CURLE_WRITE_ERROR:
      kind = TransportErrorKind::kBody;
      break;
    default:
      kind = answer_head_received() ? TransportErrorKind::kBody : TransportErrorKind::kSend;
  }
  // libcurl doesn't fill the error buffer for every failure, so an empty one falls back to the
  // general text for the code.
  std::string cause = error_buffer_[0] != '\0' ? std::string(error_buffer_)
                                               : std::string(curl::easy_strerror(code));
  result_.emplace(unexpect, TransportError::client(kind, url, std::move(cause)));
}

void CurlTransfer::finish_aborted(std::string_view why) {
  result_.emplace(
      unexpect, TransportError::client(TransportErrorKind::kSend, request_.url, std::string(why)));
}

TransportResult CurlTransfer::take_result() {
  // Guarantees an outcome even when neither finish nor finish_aborted ran.
  if (!result_) finish_aborted("the exchange did not finish");
  TransportResult result = std::move(*result_);
  // A moved-from optional still holds a value, so it is reset; otherwise a second call would
  // return the emptied result instead of an error.
  result_.reset();
  return result;
}

}  // namespace trelvo::auth::detail
