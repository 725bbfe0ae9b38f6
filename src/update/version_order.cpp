/*
 * Compares two version texts by cutting each into chunks and walking both lists in step; the first
 * pair that differs decides, and only when none does is the longer list's next chunk looked at.
 * The chunks are views into the caller's texts, so they must not outlive the call.
 */
#include "update/version_order.h"

#include <vector>

namespace tarnwick::update {
namespace {

struct Chunk {
  bool number;
  std::string_view text;  // a number without its leading zeros ("" for zero)
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSeparator(char c) { return c == '.' || c == '-' || c == '+' || c == '_' || c == ' '; }

std::vector<Chunk> chunks(std::string_view text) {
  std::vector<Chunk> out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (isSeparator(text[i])) {
      ++i;
      continue;
    }
    const bool number = isDigit(text[i]);
    const std::size_t start = i;
    while (i < text.size() && !isSeparator(text[i]) && isDigit(text[i]) == number) ++i;
    std::string_view piece = text.substr(start, i - start);
    if (number) {
      while (!piece.empty() && piece.front() == '0') piece.remove_prefix(1);
    }
    out.push_back({number, piece});
  }
  return out;
}

// Without leading zeros the longer digit run is the larger number and equal lengths order as text,
// so "10" beats "9" and no integer can overflow.
int compareNumbers(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

int compareVersions(std::string_view a, std::string_view b) {
  const auto left = chunks(a);
  const auto right = chunks(b);
  const std::size_t common = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < common; ++i) {
    const Chunk& x = left[i];
    const Chunk& y = right[i];
    if (x.number != y.number) return x.number ? 1 : -1;
    const int c = x.number ? compareNumbers(x.text, y.text) : x.text.compare(y.text);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (left.size() == right.size()) return 0;
  // For "1.0b1" against "1.0", common is 2 and left[2] is the tag "b", hence -1.
  if (left.size() > right.size()) return left[common].number ? 1 : -1;
  return right[common].number ? -1 : 1;
}

}  // namespace tarnwick::update
