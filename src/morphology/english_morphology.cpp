#include "morphology/english_morphology.h"

#include <algorithm>
#include <utility>

#include "morphology/irregular_forms.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::morphology {
namespace {

// The folded word as its user-perceived characters, with the suffix tests and stems the
// rules need. Lengths count characters, not bytes.
class Word {
 public:
  explicit Word(std::string folded) : text_(std::move(folded)), chars_(text::graphemes(text_)) {}
  Word(const Word&) = delete;  // chars_ points into text_
  Word& operator=(const Word&) = delete;

  std::size_t length() const { return chars_.size(); }
  const std::string& text() const { return text_; }

  // True when the last characters are the ASCII letters of `suffix`, one letter each.
  bool endsWith(std::string_view suffix) const {
    if (suffix.size() > chars_.size()) return false;
    const std::size_t start = chars_.size() - suffix.size();
    for (std::size_t i = 0; i < suffix.size(); ++i) {
      if (chars_[start + i] != suffix.substr(i, 1)) return false;
    }
    return true;
  }

  // The word without its last `drop` characters, with `add` appended.
  std::string stem(std::size_t drop, std::string_view add = {}) const {
    std::string s(prefixView(chars_.size() - drop));
    s += add;
    return s;
  }

  // The stem without its last `drop` characters when it ends in a doubled consonant (two
  // equal characters, the last not a vowel), with that doubling undone; nothing otherwise.
  std::string undoubled(std::size_t drop) const {
    const std::size_t m = chars_.size() - drop;
    if (m < 2 || chars_[m - 1] != chars_[m - 2]) return {};
    const std::string_view last = chars_[m - 1];
    if (last.size() == 1 && std::string_view("aeiou").find(last[0]) != std::string_view::npos) {
      return {};
    }
    return std::string(prefixView(m - 1));
  }

 private:
  std::string_view prefixView(std::size_t count) const {
    if (count == 0) return {};
    const std::string_view last = chars_[count - 1];
    return std::string_view(text_).substr(0, static_cast<std::size_t>(last.data() - text_.data()) +
                                                 last.size());
  }

  std::string text_;
  std::vector<std::string_view> chars_;  // views into text_
};

class Candidates {
 public:
  explicit Candidates(const std::string& word) : word_(word) {}

  void offer(std::string candidate) {
    if (candidate.empty() || candidate == word_) return;
    if (std::find(accepted_.begin(), accepted_.end(), candidate) != accepted_.end()) return;
    if (text::graphemeCount(candidate) < 2) return;
    accepted_.push_back(std::move(candidate));
  }

  std::vector<std::string> take() { return std::move(accepted_); }

 private:
  const std::string& word_;
  std::vector<std::string> accepted_;
};

}  // namespace

std::vector<std::string> EnglishMorphology::baseFormsOf(std::string_view input) const {
  const Word w(text::fold(input));
  const std::size_t n = w.length();
  if (n < 2) return {};
  Candidates out(w.text());

  const auto& irregulars = irregularForms();
  if (const auto it = irregulars.find(w.text()); it != irregulars.end()) {
    for (std::string_view base : it->second) out.offer(std::string(base));
  }

  if (w.endsWith("ies") && n > 4) {
    out.offer(w.stem(3, "y"));
    out.offer(w.stem(3, "ie"));
  }
  if (w.endsWith("ves") && n > 3) {
    out.offer(w.stem(3, "f"));
    out.offer(w.stem(3, "fe"));
  }
  if (w.endsWith("es") && n > 3) {
    out.offer(w.stem(2));
    out.offer(w.stem(1));
  }
  if (w.endsWith("s") && !w.endsWith("ss") && n > 2) out.offer(w.stem(1));
  if (w.endsWith("ing") && n > 4) {
    out.offer(w.stem(3));
    out.offer(w.stem(3, "e"));
    out.offer(w.undoubled(3));
  }
  if (w.endsWith("ied") && n > 3) out.offer(w.stem(3, "y"));
  if (w.endsWith("ed") && n > 2) {
    out.offer(w.stem(2));
    out.offer(w.stem(1));
    out.offer(w.undoubled(2));
  }
  if (w.endsWith("est") && n > 4) {
    out.offer(w.stem(3));
    out.offer(w.stem(3, "e"));
    out.offer(w.undoubled(3));
  }
  if (w.endsWith("er") && n > 3) {
    out.offer(w.stem(2));
    out.offer(w.stem(1));
    out.offer(w.undoubled(2));
  }
  if (w.endsWith("ily") && n > 4) out.offer(w.stem(3, "y"));
  if (w.endsWith("ly") && n > 3) out.offer(w.stem(2));
  return out.take();
}

}  // namespace tarnwick::morphology
