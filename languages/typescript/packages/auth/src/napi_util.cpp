#include "napi_util.hpp"

#include <array>

namespace trelvo::addon {
namespace {

constexpr std::array<std::string_view, 23> kStatusNames = {
    "Ok",
    "InvalidArg",
    "ObjectExpected",
    "StringExpected",
    "NameExpected",
    "FunctionExpected",
    "NumberExpected",
    "BooleanExpected",
    "ArrayExpected",
    "GenericFailure",
    "PendingException",
    "Cancelled",
    "EscapeCalledTwice",
    "HandleScopeMismatch",
    "CallbackScopeMismatch",
    "QueueFull",
    "Closing",
    "BigintExpected",
    "DateExpected",
    "ArrayBufferExpected",
    "DetachableArraybufferExpected",
    "WouldDeadlock",
    "NoExternalBuffersAllowed",
};

bool exception_pending(napi_env env) {
  bool pending = false;
  return napi_is_exception_pending(env, &pending) == napi_ok && pending;
}

}  // namespace

std::string_view status_name(napi_status status) noexcept {
  const auto index = static_cast<std::size_t>(status);
  if (static_cast<int>(status) < 0 || index >= kStatusNames.size()) return "Unknown";
  return kStatusNames[index];
}

NapiResult<napi_value> read_call(napi_env env, napi_callback_info info, std::size_t argc,
                                 napi_value* argv) {
  napi_value self = nullptr;
  const napi_status status =
      napi_get_cb_info(env, info, &argc, argc == 0 ? nullptr : argv, &self, nullptr);
  if (status != napi_ok) return napi_failure(status, "Failed to initialize napi function call.");
  return self;
}

NapiResult<napi_value> make_string(napi_env env, std::string_view text) {
  napi_value value = nullptr;
  const napi_status status = napi_create_string_utf8(env, text.data(), text.size(), &value);
  if (status != napi_ok) return napi_failure(status, "Failed to create string");
  return value;
}

napi_value make_error(napi_env env, const NapiError& error) {
  napi_value code = nullptr;
  napi_value message = nullptr;
  napi_value result = nullptr;
  const std::string_view name = status_name(error.status);
  if (napi_create_string_utf8(env, name.data(), name.size(), &code) != napi_ok ||
      napi_create_string_utf8(env, error.message.data(), error.message.size(), &message) !=
          napi_ok ||
      napi_create_error(env, code, message, &result) != napi_ok) {
    return nullptr;
  }
  return result;
}

void throw_error(napi_env env, const NapiError& error) {
  if (error.status == napi_pending_exception || exception_pending(env)) return;
  if (napi_value value = make_error(env, error)) napi_throw(env, value);
}

void throw_plain_error(napi_env env, const char* message) {
  if (exception_pending(env)) return;
  napi_throw_error(env, nullptr, message);
}

Reference& Reference::operator=(Reference&& other) noexcept {
  if (this != &other) {
    reset();
    env_ = other.env_;
    ref_ = std::exchange(other.ref_, nullptr);
  }
  return *this;
}

NapiResult<Reference> Reference::make_strong(napi_env env, napi_value value,
                                             std::string_view message) {
  napi_ref ref = nullptr;
  const napi_status status = napi_create_reference(env, value, 1, &ref);
  if (status != napi_ok) return napi_failure(status, std::string(message));
  return Reference(env, ref);
}

napi_value Reference::value() const noexcept {
  napi_value value = nullptr;
  if (ref_ == nullptr || napi_get_reference_value(env_, ref_, &value) != napi_ok) return nullptr;
  return value;
}

void Reference::reset() noexcept {
  if (ref_ == nullptr) return;
  uint32_t count = 0;
  napi_reference_unref(env_, ref_, &count);
  napi_delete_reference(env_, ref_);
  ref_ = nullptr;
}

ThreadsafeFunction& ThreadsafeFunction::operator=(ThreadsafeFunction&& other) noexcept {
  if (this != &other) {
    release();
    fn_ = std::exchange(other.fn_, nullptr);
  }
  return *this;
}

void ThreadsafeFunction::release() noexcept {
  if (fn_ == nullptr) return;
  napi_release_threadsafe_function(std::exchange(fn_, nullptr), napi_tsfn_release);
}

}  // namespace trelvo::addon
