// The classic reader module's own small model: the five formats its readers report, the
// language pair, an entry's markup and the records of a look-up result and of a body-index
// item. The Apple, Babylon, dictd, Sdict and TEI readers answer in these types; the classic
// adapters translate them into the dictionary model of src/dict, which is all the rest of the
// program sees.
//
// All types are immutable values: copy them freely and read them from any thread. Texts are
// NFC UTF-8 (readers normalise when they decode a file), so equality is byte equality.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarnwick::classic {

// The formats of the classic readers. The stored name is exactly the enumerator's name.
enum class DictionaryFormat { appleDictionary, babylon, sdict, dictd, tei };

inline constexpr std::array<DictionaryFormat, 5> kAllDictionaryFormats = {
    DictionaryFormat::appleDictionary, DictionaryFormat::babylon, DictionaryFormat::sdict,
    DictionaryFormat::dictd, DictionaryFormat::tei};

std::string_view rawValue(DictionaryFormat format) noexcept;
// Exact, case-sensitive: "dictd" is a format, "Dictd" is not.
std::optional<DictionaryFormat> dictionaryFormatFromRawValue(std::string_view stored) noexcept;

// Languages as the dictionary declares them (not normalised): headwords, then articles.
struct LanguagePair {
  std::string source;
  std::string target;
  friend bool operator==(const LanguagePair&, const LanguagePair&) = default;
};

// An article rendered to HTML by its reader, or the plain-text reason it could not be.
// There is no raw-text or structured form here: every classic reader renders HTML itself.
class EntryMarkup {
 public:
  struct Html {
    std::string html;
    friend bool operator==(const Html&, const Html&) = default;
  };
  struct Unavailable {
    std::string reason;  // plain text, not HTML
    friend bool operator==(const Unavailable&, const Unavailable&) = default;
  };
  using Body = std::variant<Html, Unavailable>;

  explicit EntryMarkup(Body body) : body_(std::move(body)) {}
  static EntryMarkup html(std::string html) { return EntryMarkup(Html{std::move(html)}); }
  static EntryMarkup unavailable(std::string reason) { return EntryMarkup(Unavailable{std::move(reason)}); }

  const Body& body() const noexcept { return body_; }
  bool isUnavailable() const noexcept { return std::holds_alternative<Unavailable>(body_); }

  // The markup as HTML: an html body unchanged; an unavailable one as
  // "<p>Article unavailable: " + reason with & < > escaped (& first) + "</p>".
  std::string htmlForm() const;

  friend bool operator==(const EntryMarkup&, const EntryMarkup&) = default;

 private:
  Body body_;
};

// One result of an exact look-up. Unlike the src/dict entry it carries no dictionary
// identifier; the adapter leaves that absent.
struct DictionaryEntry {
  std::vector<std::string> headwords;  // as stored in the dictionary, not folded
  EntryMarkup markup;
  DictionaryFormat sourceFormat;
  std::string sourceTitle;  // the reader's title at look-up time

  DictionaryEntry(std::vector<std::string> headwords, EntryMarkup markup, DictionaryFormat sourceFormat,
                  std::string sourceTitle)
      : headwords(std::move(headwords)),
        markup(std::move(markup)),
        sourceFormat(sourceFormat),
        sourceTitle(std::move(sourceTitle)) {}

  friend bool operator==(const DictionaryEntry&, const DictionaryEntry&) = default;
};

// One article handed to the body index, in the body form its reader documents. No equality.
struct IndexableEntry {
  std::vector<std::string> headwords;
  std::string body;
};

}  // namespace tarnwick::classic
