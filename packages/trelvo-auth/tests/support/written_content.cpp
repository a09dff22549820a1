/*
 * Builds self-describing test contents and checks them by rebuilding. The checker reads the three
 * numbers from the header, makes the content they call for and compares the rest, so both
 * directions share one definition of the format.
 */
#include "support/written_content.hpp"

#include <charconv>

namespace trelvo::auth::testing {

namespace {

// Writer 1, seq 2 gives (7 + 2) % 26 = 9, the letter 'j'; successive seqs of one writer get
// different letters.
char filler_letter(int writer, int seq) { return static_cast<char>('a' + (writer * 7 + seq) % 26); }

// Reads "<word> <number>" at the front of `text` and removes it with the following byte.
bool take_field(std::string_view& text, std::string_view word, long long& value) {
  if (text.substr(0, word.size()) != word) return false;
  text.remove_prefix(word.size());
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() + text.size()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
  return true;
}

}  // namespace

std::string make_written_content(int writer, int seq, std::size_t filler_length) {
  std::string text = "writer " + std::to_string(writer) + " seq " + std::to_string(seq) + " size " +
                     std::to_string(filler_length) + "\n";
  text.append(filler_length, filler_letter(writer, seq));
  text += "\nend\n";
  return text;
}

std::size_t varied_filler_length(int writer, int seq) {
  // Writer 2, seq 120 gives 17714 % 16384 = 1330, so the length is 1394.
  return 64 + static_cast<std::size_t>(writer * 997 + seq * 131) % 16384;
}

bool is_complete_written_content(std::string_view text) {
  long long writer = 0;
  long long seq = 0;
  long long length = 0;
  if (!take_field(text, "writer ", writer) || !take_field(text, "seq ", seq) ||
      !take_field(text, "size ", length) || length < 0) {
    return false;
  }
  const std::string expected = make_written_content(static_cast<int>(writer), static_cast<int>(seq),
                                                    static_cast<std::size_t>(length));
  // The 5 is the length of "\nend\n". For writer 1, seq 2, size 3 the total is 30, so the header
  // is 30 - 3 - 5 = 22 bytes, which take_field has already removed from text.
  const std::size_t header = expected.size() - static_cast<std::size_t>(length) - 5;
  return text == std::string_view(expected).substr(header);
}

}  // namespace trelvo::auth::testing
