#include "fuzzy/edit_distance.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzzy/characters.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::fuzzy::EditDistance {
namespace {

// Keeps max + 1 representable.
constexpr int kLargestBound = INT_MAX - 1;

// Optimal string alignment distance over two character sequences, three reused rows.
template <typename T>
int boundedDistance(const T* a, std::size_t n, const T* b, std::size_t m, int max) {
  const int over = max + 1;
  if (n == 0) return static_cast<int>(std::min<std::size_t>(m, static_cast<std::size_t>(over)));
  if (m == 0) return static_cast<int>(std::min<std::size_t>(n, static_cast<std::size_t>(over)));
  const std::size_t gap = n > m ? n - m : m - n;
  if (gap > static_cast<std::size_t>(max)) return over;

  thread_local std::vector<int> rows;
  rows.assign(3 * (m + 1), 0);
  int* r0 = rows.data();           // the row before the previous one
  int* r1 = r0 + (m + 1);          // the previous row
  int* r2 = r1 + (m + 1);          // the current row
  for (std::size_t j = 0; j <= m; ++j) r1[j] = static_cast<int>(j);

  for (std::size_t i = 1; i <= n; ++i) {
    const T ai = a[i - 1];
    int left = static_cast<int>(i);  // R2[j - 1]
    int diagonal = r1[0];            // R1[j - 1]
    r2[0] = left;
    int rowMin = left;
    for (std::size_t j = 1; j <= m; ++j) {
      const T bj = b[j - 1];
      const int up = r1[j];
      int v = std::min(std::min(up, left) + 1, diagonal + (ai == bj ? 0 : 1));
      // Rare and never better than a match (R1[j-1] <= R0[j-2] + 1), so tested last.
      if (i > 1 && j > 1 && ai == b[j - 2] && a[i - 2] == bj) v = std::min(v, r0[j - 2] + 1);
      r2[j] = v;
      rowMin = std::min(rowMin, v);
      left = v;
      diagonal = up;
    }
    if (rowMin > max) return over;
    int* reused = r0;
    r0 = r1;
    r1 = r2;
    r2 = reused;
  }
  return r1[m];
}

// Codes each character of folded text as one integer: a character of one code point is that
// code point; a longer grapheme cluster gets a number above the code point range, shared by
// every equal cluster met in this call (`clusters` holds the ones seen so far).
void codeCharacters(std::string_view folded, std::vector<std::uint32_t>& out,
                    std::vector<std::string_view>& clusters) {
  out.clear();
  if (detail::isBytePerCharacter(folded)) {
    for (char c : folded) out.push_back(static_cast<unsigned char>(c));
    return;
  }
  for (std::string_view g : text::graphemes(folded)) {
    std::size_t length = 0;
    const char32_t cp = detail::decodeFirst(g, length);
    if (length == g.size()) {
      out.push_back(cp);
      continue;
    }
    auto it = std::find(clusters.begin(), clusters.end(), g);
    if (it == clusters.end()) it = clusters.insert(clusters.end(), g);
    out.push_back(0x110000u + static_cast<std::uint32_t>(it - clusters.begin()));
  }
}

}  // namespace

int damerauLevenshtein(std::string_view a, std::string_view b, int max) {
  max = std::clamp(max, 0, kLargestBound);
  const std::string fa = text::fold(a);
  const std::string fb = text::fold(b);
  if (detail::isBytePerCharacter(fa) && detail::isBytePerCharacter(fb)) {
    return boundedDistance(fa.data(), fa.size(), fb.data(), fb.size(), max);
  }
  thread_local std::vector<std::uint32_t> ca;
  thread_local std::vector<std::uint32_t> cb;
  thread_local std::vector<std::string_view> clusters;
  clusters.clear();
  codeCharacters(fa, ca, clusters);
  codeCharacters(fb, cb, clusters);
  const int result = boundedDistance(ca.data(), ca.size(), cb.data(), cb.size(), max);
  clusters.clear();  // its views point into this call's folded words
  return result;
}

namespace {

// Rows of a QWERTY keyboard; two letters are neighbours when they sit side by side in a row, or
// in neighbouring rows at the same or the next position to the left (the rows are staggered).
constexpr std::string_view kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};

bool keyNeighbours(std::string_view a, std::string_view b) {
  if (a.size() != 1 || b.size() != 1) return false;
  int ra = -1, ca = -1, rb = -1, cb = -1;
  for (int r = 0; r < 3; ++r) {
    if (const auto at = kRows[r].find(a[0]); at != std::string_view::npos) ra = r, ca = static_cast<int>(at);
    if (const auto at = kRows[r].find(b[0]); at != std::string_view::npos) rb = r, cb = static_cast<int>(at);
  }
  if (ra < 0 || rb < 0) return false;
  if (ra == rb) return ca - cb == 1 || cb - ca == 1;
  if (ra - rb == 1) return ca == cb || ca == cb - 1;  // a below b: b's column or the one to its right
  if (rb - ra == 1) return cb == ca || cb == ca - 1;
  return false;
}

// `shorter` is `longer` with the character at `at` left out; the cost of leaving it out.
double leftOutCost(const std::vector<std::string_view>& longer, std::size_t at) {
  const bool doubled = (at > 0 && longer[at - 1] == longer[at]) || (at + 1 < longer.size() && longer[at + 1] == longer[at]);
  return doubled ? 0.5 : 0.6;
}

// `longer` is `shorter` with the character at `at` added; the cost of adding it.
double addedCost(const std::vector<std::string_view>& longer, std::size_t at) {
  const std::string_view c = longer[at];
  const std::string_view before = at > 0 ? longer[at - 1] : std::string_view();
  const std::string_view after = at + 1 < longer.size() ? longer[at + 1] : std::string_view();
  if (c == before || c == after) return 0.7;
  if (keyNeighbours(c, before) || keyNeighbours(c, after)) return 0.8;
  return 0.9;
}

}  // namespace

double slipCost(std::string_view typed, std::string_view intended) {
  const std::string a = text::fold(typed);
  const std::string b = text::fold(intended);
  const std::vector<std::string_view> t = text::graphemes(a);
  const std::vector<std::string_view> w = text::graphemes(b);
  constexpr double kAtStart = 0.05;
  // The first position where they differ, and the last (counted from the end).
  std::size_t head = 0;
  while (head < t.size() && head < w.size() && t[head] == w[head]) ++head;
  std::size_t tail = 0;
  while (tail < t.size() - head && tail < w.size() - head && t[t.size() - 1 - tail] == w[w.size() - 1 - tail]) ++tail;
  if (t.size() + 1 == w.size() && head + tail >= t.size()) {
    // Left out: w[head] is missing from t (any of a run of equal characters; the first is taken).
    return leftOutCost(w, head) + (head == 0 ? kAtStart : 0.0);
  }
  if (w.size() + 1 == t.size() && head + tail >= w.size()) {
    return addedCost(t, head) + (head == 0 ? kAtStart : 0.0);
  }
  if (t.size() != w.size() || head == t.size()) return 1.0;
  if (head + tail + 1 == t.size()) {
    const std::string_view x = t[head], y = w[head];
    const double cost = keyNeighbours(x, y) ? 0.7 : 0.85;
    return cost + (head == 0 ? kAtStart : 0.0);
  }
  if (head + tail + 2 == t.size() && t[head] == w[head + 1] && t[head + 1] == w[head]) return 0.5;
  return 1.0;
}

}  // namespace tarnwick::fuzzy::EditDistance
