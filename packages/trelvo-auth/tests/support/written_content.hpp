// Contents for the concurrent-replacement tests: each names its writer and sequence number and
// carries a filler whose length it states, so a reader can tell a complete content from a
// torn, mixed or truncated one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace trelvo::auth::testing {

// "writer <w> seq <n> size <len>\n" + <len> copies of one letter + "\nend\n".
std::string make_written_content(int writer, int seq, std::size_t filler_length);

// The filler length that the stress tests use for (writer, seq): varied, up to about 16 KiB.
std::size_t varied_filler_length(int writer, int seq);

// True when `text` is exactly one content made by make_written_content.
bool is_complete_written_content(std::string_view text);

}  // namespace trelvo::auth::testing
