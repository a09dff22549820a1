/*
 * Checks that secrets are overwritten before their memory is given back. A recording allocator
 * looks at each block at the moment it is freed and notes its size and whether it was all zeros,
 * which lets the tests judge memory that may no longer be read afterwards. The strings live in
 * inner scopes so that their destructors have run before the log is examined.
 */
#include "secret.hpp"

#include <gmock/gmock.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace trelvo::auth {
namespace {

// Records, at every deallocation, whether the block handed back held only zeros.
struct ReleaseLog {
  // Sizes are in bytes, and entry i of both vectors describes the same block.
  std::vector<std::size_t> sizes;
  std::vector<bool> all_zero;
};

template <class T>
struct RecordingAllocator {
  using value_type = T;
  // Not owned: the log has to outlive every string whose allocator points to it, so the tests
  // declare it first.
  ReleaseLog* log;

  explicit RecordingAllocator(ReleaseLog* l) : log(l) {}
  // Containers may rebind an allocator to another element type; the converted copy keeps writing
  // to the same log.
  template <class U>
  RecordingAllocator(const RecordingAllocator<U>& other) : log(other.log) {}

  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) {
    // The bytes have to be read before the block is released below, since reading them later is
    // undefined behaviour.
    const auto* bytes = reinterpret_cast<const unsigned char*>(p);
    bool zero = true;
    for (std::size_t i = 0; i < n * sizeof(T); ++i) zero = zero && bytes[i] == 0;
    log->sizes.push_back(n * sizeof(T));
    log->all_zero.push_back(zero);
    std::allocator<T>().deallocate(p, n);
  }
  // Allocators are equal when they share a log, as memory from one can then be freed through the
  // other.
  friend bool operator==(const RecordingAllocator& a, const RecordingAllocator& b) {
    return a.log == b.log;
  }
};

using RecordedSecret = BasicSecretString<RecordingAllocator<char>>;

TEST(SecretString, ReleaseWipesWholeCapacity) {
  ReleaseLog log;
  {
    RecordedSecret s{RecordingAllocator<char>(&log)};
    s.reserve(64);
    s.append("OMAKkey.secret-value");
  }
  // One block only: the 20 characters fit into the 64 reserved, so append did not reallocate.
  ASSERT_EQ(log.sizes.size(), 1u);
  // The full capacity is handed back and checked, including the 44 bytes the text never reached.
  EXPECT_EQ(log.sizes[0], 64u);
  EXPECT_TRUE(log.all_zero[0]);
}

TEST(SecretString, GrowingWipesEveryOldBlock) {
  ReleaseLog log;
  {
    RecordedSecret s{RecordingAllocator<char>(&log)};
    for (int i = 0; i < 100; ++i) s.append("0123456789");
    EXPECT_EQ(s.size(), 1000u);
  }
  // Proves that the string really moved to larger blocks; with a single block the loop below would
  // say nothing about growing.
  ASSERT_GT(log.sizes.size(), 1u);
  for (bool zero : log.all_zero) EXPECT_TRUE(zero);
}

TEST(SecretString, MoveLeavesNoSecondCopyAndCloneIsIndependent) {
  ReleaseLog log;
  {
    RecordedSecret a{RecordingAllocator<char>(&log)};
    a.append("refresh-token");
    RecordedSecret b = std::move(a);
    RecordedSecret c = b.clone();
    EXPECT_EQ(b.reveal(), "refresh-token");
    EXPECT_EQ(c.reveal(), "refresh-token");
  }
  // Two blocks for three strings: the move hands over a's block, so only b and the clone c have
  // one to free.
  EXPECT_EQ(log.sizes.size(), 2u);
  for (bool zero : log.all_zero) EXPECT_TRUE(zero);
}

TEST(SecretBytes, ResizeCutsAndClearWipesUsedBytes) {
  SecretBytes b = SecretBytes::from_text("abcdef");
  b.resize(3);
  EXPECT_EQ(b.as_text(), "abc");
  // The cut bytes are still inside the capacity and must be zero.
  EXPECT_EQ(b.data()[3], 0);
  EXPECT_EQ(b.data()[5], 0);
  b.clear();
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.data()[0], 0);
}

}  // namespace
}  // namespace trelvo::auth
