/*
 * Turns a word into a key of its consonant sounds, so that words spelled differently but spoken
 * alike can be matched. metaphone reduces the word to the letters A-Z, rewrites a few word starts,
 * and then walks the letters once, coding each from its neighbours. The rules look at the adjusted
 * letters and never at the key built so far, so the three steps have to run in that order.
 */
#include "fuzzy/phonetics.h"

#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::fuzzy::Phonetics {
namespace {

// Not a letter, so a rule that asks for a certain neighbour simply fails at either end of the
// word, with no bounds check of its own.
constexpr char kNone = ' ';  // the neighbour before the start or past the end

bool isVowel(char c) { return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U'; }
bool isFrontVowel(char c) { return c == 'E' || c == 'I' || c == 'Y'; }

// The upper-case letters A-Z of the folded word, in order.
void lettersOf(std::string_view word, std::string& out) {
  out.clear();
  const std::string folded = text::fold(word);
  auto keep = [&out](char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') out.push_back(c);
  };
  if (text::isAscii(folded)) {
    for (char c : folded) keep(c);
    return;
  }
  // Upper-casing may turn a non-ASCII letter into one of A-Z (dotless i gives I).
  for (char c : text::toUpper(folded)) keep(c);
}

// The start-of-word adjustments; at most one applies.
void adjustStart(std::string& l) {
  // The first letter of these pairs is silent: KNIGHT becomes NIGHT and ends as NT.
  if (l.size() >= 2) {
    const std::string_view two(l.data(), 2);
    if (two == "AE" || two == "GN" || two == "KN" || two == "PN" || two == "WR") {
      l.erase(0, 1);
      return;
    }
  }
  if (!l.empty() && l[0] == 'X') {
    l[0] = 'S';
    return;
  }
  // Without this, WHALE would lose its W, which is coded only before a vowel, and keep its H; as
  // WALE it gives WL.
  if (l.size() >= 2 && l[0] == 'W' && l[1] == 'H') l.erase(1, 1);
}

}  // namespace

std::string metaphone(std::string_view word) {
  thread_local std::string l;
  lettersOf(word, l);
  adjustStart(l);
  const std::size_t n = l.size();
  auto at = [&](std::size_t i) { return i < n ? l[i] : kNone; };

  std::string key;
  key.reserve(n + 2);
  for (std::size_t i = 0; i < n; ++i) {
    const char c = l[i];
    const char prev = i > 0 ? l[i - 1] : kNone;
    const char next = at(i + 1);
    const char next2 = at(i + 2);
    // A doubled letter is coded once, but each C depends on what follows it: ACCEPT gives AKSPT,
    // with K from the first C and S from the second.
    if (c == prev && c != 'C') continue;
    switch (c) {
      case 'A': case 'E': case 'I': case 'O': case 'U':
        if (i == 0) key += c;
        break;
      case 'F': case 'J': case 'L': case 'M': case 'N': case 'R':
        key += c;
        break;
      case 'B':
        if (!(i + 1 == n && prev == 'M')) key += 'B';
        break;
      case 'C':
        if (next == 'I' && next2 == 'A') {
          key += 'X';
        } else if (next == 'H') {
          // SCHOOL gives SKL.
          key += prev == 'S' ? 'K' : 'X';
        } else if (isFrontVowel(next)) {
          if (prev != 'S') key += 'S';
        } else {
          key += 'K';
        }
        break;
      case 'D':
        if (next == 'G' && isFrontVowel(next2)) {
          key += 'J';
          ++i;  // the G is part of this sound
        } else {
          key += 'T';
        }
        break;
      case 'G':
        if (next == 'H') {
          if (i == 0 && (isVowel(next2) || next2 == kNone)) key += 'K';
        } else if (next == 'N') {
          const bool nIsLast = i + 2 == n;
          // The G is dropped in SIGN and SIGNED but kept in SIGNAL, which gives SKNL. Testing i +
          // 4 == n first keeps the read of l[i + 3] inside the word.
          const bool endsInNed = next2 == 'E' && i + 4 == n && l[i + 3] == 'D';
          if (!nIsLast && !endsInNed) key += 'K';
        } else if (isFrontVowel(next)) {
          key += 'J';
        } else {
          key += 'K';
        }
        break;
      case 'H':
        if (isVowel(prev) && !isVowel(next)) break;
        // The rule for the earlier letter has already settled how the pair sounds.
        if (prev == 'C' || prev == 'S' || prev == 'P' || prev == 'T' || prev == 'G') break;
        key += 'H';
        break;
      case 'K':
        // The C of CK has already given the K: BACK is BK.
        if (prev != 'C') key += 'K';
        break;
      case 'P':
        key += next == 'H' ? 'F' : 'P';
        break;
      case 'Q':
        key += 'K';
        break;
      case 'S':
        if (next == 'H' || (next == 'I' && (next2 == 'O' || next2 == 'A'))) {
          key += 'X';
        } else {
          key += 'S';
        }
        break;
      case 'T':
        if (next == 'H') {
          key += '0';
        } else if (next == 'I' && (next2 == 'O' || next2 == 'A')) {
          key += 'X';
        } else {
          key += 'T';
        }
        break;
      case 'V':
        key += 'F';
        break;
      case 'W': case 'Y':
        if (isVowel(next)) key += c;
        break;
      case 'X':
        key += "KS";
        break;
      case 'Z':
        key += 'S';
        break;
      default:
        break;
    }
  }
  return key;
}

}  // namespace tarnwick::fuzzy::Phonetics
