// Result<T, E>: the value of every fallible operation of the library.
//
// A thin [[nodiscard]] wrapper over tl::expected so that a dropped result is a compiler
// warning. The error type defaults to AuthError, the enumeration callers see; smaller
// error types (URL, JSON, transport, profile store) use the same shape with their own E.
#pragma once

#include <tl/expected.hpp>
#include <type_traits>
#include <utility>

namespace trelvo::auth {

class AuthError;

template <class T, class E = AuthError>
class [[nodiscard]] Result : public tl::expected<T, E> {
 public:
  using Base = tl::expected<T, E>;
  using Base::Base;

  Result(const Base& other) : Base(other) {}
  Result(Base&& other) noexcept(std::is_nothrow_move_constructible_v<Base>)
      : Base(std::move(other)) {}
};

using tl::unexpect;
using tl::unexpected;

}  // namespace trelvo::auth
