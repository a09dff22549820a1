// SecretString and SecretBytes: owners of secret material (access keys, tokens, device codes,
// client keys, request and response bodies).
//
// Both are move-only. Their storage comes from WipingAllocator, which overwrites every block
// with zeros over its whole capacity before handing it back, so neither a release nor a
// reallocation leaves a copy behind. There is no stream operator: the text is reached only
// through reveal(). Not thread-safe; a value belongs to one task at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace trelvo::auth {

namespace detail {
// Overwrites [p, p + n) with zeros in a way the optimiser cannot drop.
void wipe(void* p, std::size_t n) noexcept;
}  // namespace detail

// Allocator that wipes each block before deallocating it through Upstream.
template <class T, class Upstream = std::allocator<T>>
class WipingAllocator {
 public:
  using value_type = T;
  using upstream_type = Upstream;

  WipingAllocator() noexcept = default;
  explicit WipingAllocator(const Upstream& upstream) noexcept : upstream_(upstream) {}
  template <class U, class UpstreamU>
  WipingAllocator(const WipingAllocator<U, UpstreamU>& other) noexcept
      : upstream_(other.upstream()) {}

  template <class U>
  struct rebind {
    using other =
        WipingAllocator<U, typename std::allocator_traits<Upstream>::template rebind_alloc<U>>;
  };

  T* allocate(std::size_t n) { return std::allocator_traits<Upstream>::allocate(upstream_, n); }
  void deallocate(T* p, std::size_t n) noexcept {
    detail::wipe(p, n * sizeof(T));
    std::allocator_traits<Upstream>::deallocate(upstream_, p, n);
  }

  const Upstream& upstream() const noexcept { return upstream_; }

  friend bool operator==(const WipingAllocator& a, const WipingAllocator& b) noexcept {
    return a.upstream_ == b.upstream_;
  }

 private:
  [[no_unique_address]] Upstream upstream_{};
};

// A byte buffer whose memory is wiped when it is released or grows.
template <class Byte, class Upstream = std::allocator<Byte>>
class BasicSecret {
 public:
  using Storage = std::vector<Byte, WipingAllocator<Byte, Upstream>>;

  BasicSecret() = default;
  explicit BasicSecret(std::span<const Byte> bytes) { assign(bytes); }
  explicit BasicSecret(const Upstream& upstream)
      : bytes_(WipingAllocator<Byte, Upstream>(upstream)) {}

  BasicSecret(BasicSecret&& other) noexcept = default;
  BasicSecret& operator=(BasicSecret&& other) noexcept = default;
  BasicSecret(const BasicSecret&) = delete;
  BasicSecret& operator=(const BasicSecret&) = delete;
  ~BasicSecret() = default;  // the allocator wipes the block

  // An explicit copy, for the rare places that must hand a secret on and keep it.
  BasicSecret clone() const {
    BasicSecret copy(bytes_.get_allocator().upstream());
    copy.assign(std::span<const Byte>(bytes_.data(), bytes_.size()));
    return copy;
  }

  // Replaces the content; the capacity is reserved first so that no reallocation copies it.
  void assign(std::span<const Byte> bytes) {
    clear();
    bytes_.reserve(bytes.size());
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }

  // Grows the capacity in one step; appending within it never reallocates.
  void reserve(std::size_t n) { bytes_.reserve(n); }

  void append(std::span<const Byte> bytes) {
    if (bytes_.size() + bytes.size() > bytes_.capacity()) {
      bytes_.reserve(std::max(bytes_.size() + bytes.size(), 2 * bytes_.capacity()));
    }
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  void push_back(Byte b) { append(std::span<const Byte>(&b, 1)); }

  // Wipes the used bytes and forgets them; the capacity is kept.
  void clear() noexcept {
    detail::wipe(bytes_.data(), bytes_.size() * sizeof(Byte));
    bytes_.clear();
  }

  // Grows to n bytes with zeros or cuts to n bytes, wiping what is cut.
  void resize(std::size_t n) {
    if (n < bytes_.size()) {
      detail::wipe(bytes_.data() + n, (bytes_.size() - n) * sizeof(Byte));
      bytes_.resize(n);
      return;
    }
    if (n > bytes_.capacity()) bytes_.reserve(n);
    bytes_.resize(n);
  }

  std::size_t size() const noexcept { return bytes_.size(); }
  std::size_t capacity() const noexcept { return bytes_.capacity(); }
  bool empty() const noexcept { return bytes_.empty(); }
  Byte* data() noexcept { return bytes_.data(); }
  const Byte* data() const noexcept { return bytes_.data(); }
  std::span<const Byte> bytes() const noexcept { return {bytes_.data(), bytes_.size()}; }
  std::span<Byte> mutable_bytes() noexcept { return {bytes_.data(), bytes_.size()}; }

  friend bool operator==(const BasicSecret& a, const BasicSecret& b) noexcept {
    return a.bytes_ == b.bytes_;
  }

 private:
  Storage bytes_;
};

// Secret bytes (client keys, request and response bodies).
template <class Upstream = std::allocator<std::uint8_t>>
class BasicSecretBytes : public BasicSecret<std::uint8_t, Upstream> {
 public:
  using BasicSecret<std::uint8_t, Upstream>::BasicSecret;
  BasicSecretBytes(BasicSecret<std::uint8_t, Upstream>&& other) noexcept
      : BasicSecret<std::uint8_t, Upstream>(std::move(other)) {}

  BasicSecretBytes clone() const {
    return BasicSecretBytes(BasicSecret<std::uint8_t, Upstream>::clone());
  }

  static BasicSecretBytes from_text(std::string_view text) {
    return BasicSecretBytes(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  std::string_view as_text() const noexcept {
    return {reinterpret_cast<const char*>(this->data()), this->size()};
  }
};

// Secret text (access keys, tokens, device codes). reveal() is the only way to read it.
template <class Upstream = std::allocator<char>>
class BasicSecretString : public BasicSecret<char, Upstream> {
 public:
  using BasicSecret<char, Upstream>::BasicSecret;
  BasicSecretString(BasicSecret<char, Upstream>&& other) noexcept
      : BasicSecret<char, Upstream>(std::move(other)) {}
  explicit BasicSecretString(std::string_view text)
      : BasicSecret<char, Upstream>(std::span<const char>(text.data(), text.size())) {}
  explicit BasicSecretString(const char* text) : BasicSecretString(std::string_view(text)) {}

  BasicSecretString clone() const {
    return BasicSecretString(BasicSecret<char, Upstream>::clone());
  }

  std::string_view reveal() const noexcept { return {this->data(), this->size()}; }
  void append(std::string_view text) {
    BasicSecret<char, Upstream>::append(std::span<const char>(text.data(), text.size()));
  }
};

using SecretBytes = BasicSecretBytes<>;
using SecretString = BasicSecretString<>;

}  // namespace trelvo::auth
