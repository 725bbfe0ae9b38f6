// The values every look-up produces: language pairs, article markup and dictionary entries,
// plus the item a body-indexable source hands to the body index.
//
// All are immutable values, freely copied and shared between threads. Text equality is byte
// equality of NFC-normalised UTF-8 (readers normalise when they decode a file).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "dict/dictionary_format.h"
#include "dict/dsl_paragraph.h"
#include "dict/uuid.h"

namespace tarnwick::dict {

// Languages as the dictionary names them (codes or names, not normalised).
struct LanguagePair {
  std::string source;
  std::string target;
  friend bool operator==(const LanguagePair&, const LanguagePair&) = default;
};

// An article in one of four forms.
class EntryMarkup {
 public:
  struct RawText {  // plain text, shown as is
    std::string text;
    friend bool operator==(const RawText&, const RawText&) = default;
  };
  struct Html {  // an HTML fragment for the article web view
    std::string html;
    friend bool operator==(const Html&, const Html&) = default;
  };
  struct Structured {  // a parsed DSL article
    std::vector<DSLParagraph> paragraphs;
    friend bool operator==(const Structured&, const Structured&) = default;
  };
  struct Unavailable {  // the reader could not produce this article; the reason is shown instead
    std::string reason;
    friend bool operator==(const Unavailable&, const Unavailable&) = default;
  };
  using Body = std::variant<RawText, Html, Structured, Unavailable>;
  enum class Kind { rawText, html, structured, unavailable };  // index of Body's alternative

  explicit EntryMarkup(Body body) : body_(std::move(body)) {}

  static EntryMarkup rawText(std::string text) { return EntryMarkup(RawText{std::move(text)}); }
  static EntryMarkup html(std::string html) { return EntryMarkup(Html{std::move(html)}); }
  static EntryMarkup structured(std::vector<DSLParagraph> paragraphs) {
    return EntryMarkup(Structured{std::move(paragraphs)});
  }
  static EntryMarkup unavailable(std::string reason) { return EntryMarkup(Unavailable{std::move(reason)}); }

  const Body& body() const noexcept { return body_; }
  Kind kind() const noexcept { return static_cast<Kind>(body_.index()); }
  bool isUnavailable() const noexcept { return std::holds_alternative<Unavailable>(body_); }

  // The article as one plain text: rawText unchanged; html through HtmlText::plainText;
  // structured as the text of every run of every paragraph joined by one space (empty runs
  // still add their separator); unavailable as empty text.
  std::string plainText() const;

  friend bool operator==(const EntryMarkup&, const EntryMarkup&) = default;

 private:
  Body body_;
};

struct DictionaryEntry {
  std::vector<std::string> headwords;  // as the dictionary writes them, in its order
  EntryMarkup markup;
  DictionaryFormat sourceFormat;
  std::string sourceTitle;             // the dictionary's title at look-up time
  std::optional<Uuid> sourceID;        // the library dictionary; readers leave it empty

  DictionaryEntry(std::vector<std::string> headwords, EntryMarkup markup, DictionaryFormat sourceFormat,
                  std::string sourceTitle, std::optional<Uuid> sourceID = std::nullopt)
      : headwords(std::move(headwords)),
        markup(std::move(markup)),
        sourceFormat(sourceFormat),
        sourceTitle(std::move(sourceTitle)),
        sourceID(std::move(sourceID)) {}

  // A copy carrying `id` (replacing any identifier already set).
  DictionaryEntry identified(Uuid id) const {
    DictionaryEntry copy = *this;
    copy.sourceID = std::move(id);
    return copy;
  }

  friend bool operator==(const DictionaryEntry&, const DictionaryEntry&) = default;
};

// One article as copied into a body index: headwords and the body in the form the format's
// index-backed source later serves. No equality.
struct IndexableEntry {
  std::vector<std::string> headwords;
  std::string body;
};

// The dictionary module's version text.
inline constexpr std::string_view kDictionaryModuleVersion = "0.0.1";

}  // namespace tarnwick::dict

template <>
struct std::hash<tarnwick::dict::LanguagePair> {
  std::size_t operator()(const tarnwick::dict::LanguagePair& p) const noexcept {
    const std::size_t a = std::hash<std::string>{}(p.source);
    return a ^ (std::hash<std::string>{}(p.target) + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
  }
};
