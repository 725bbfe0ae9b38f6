// The interfaces every classic reader answers: DictionarySource (look-ups), and the optional
// BodyIndexable (articles copied into the body index) and DictionaryResourceProvider (files
// that articles reference). The classic adapters forward the src/dict interfaces to these.
//
// Threading: readers are built once by their opening operation and are read-only afterwards;
// share them as std::shared_ptr<const ...> and call any member from any thread. A reader that
// caches data guards the cache itself.
// Errors: no member throws. A reader that cannot produce an article either returns an entry
// with unavailable markup or leaves the entry out, as its own header states. Opening errors
// belong to each reader's constructor and its own error type.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/classic/reader_model.h"

namespace tarnwick::classic {

class DictionarySource {
 public:
  virtual ~DictionarySource() = default;

  virtual DictionaryFormat format() const = 0;
  virtual std::string title() const = 0;
  virtual std::optional<LanguagePair> languagePair() const = 0;
  // What is counted is each reader's own (distinct folded headwords for most).
  virtual std::int64_t headwordCount() const = 0;
  // A picture stored with the dictionary. Default: none.
  virtual std::optional<std::vector<std::uint8_t>> embeddedIconData() const { return std::nullopt; }

  // Entries whose folded headword equals text::fold(word), each carrying format() and title().
  virtual std::vector<DictionaryEntry> lookupExact(std::string_view word) const = 0;
  // At most `limit` completions (none when limit < 1); folded keys or stored spellings as the
  // reader documents.
  virtual std::vector<std::string> prefixMatching(std::string_view prefix, std::int64_t limit) const = 0;
  virtual std::vector<std::string> allHeadwords() const = 0;

 protected:
  DictionarySource() = default;
  DictionarySource(const DictionarySource&) = default;
  DictionarySource& operator=(const DictionarySource&) = default;
};

// Readers whose articles are copied into the body index. Independent of DictionarySource,
// though every reader answering it answers that too.
class BodyIndexable {
 public:
  virtual ~BodyIndexable() = default;
  virtual std::vector<IndexableEntry> indexEntries() const = 0;
  virtual std::string indexTitle() const = 0;
  virtual std::filesystem::path indexSourceURL() const = 0;
  // A style sheet for the indexed bodies. Default: none.
  virtual std::optional<std::string> indexCSS() const { return std::nullopt; }

 protected:
  BodyIndexable() = default;
  BodyIndexable(const BodyIndexable&) = default;
  BodyIndexable& operator=(const BodyIndexable&) = default;
};

struct Resource {
  std::vector<std::uint8_t> data;
  std::string mimeType;
};

// Readers that serve the files their articles reference (pictures, sounds, style sheets).
class DictionaryResourceProvider {
 public:
  virtual ~DictionaryResourceProvider() = default;
  // `path` exactly as the article writes it; nothing when there is no such resource.
  virtual std::optional<Resource> resourceForPath(std::string_view path) const = 0;

 protected:
  DictionaryResourceProvider() = default;
  DictionaryResourceProvider(const DictionaryResourceProvider&) = default;
  DictionaryResourceProvider& operator=(const DictionaryResourceProvider&) = default;
};

}  // namespace tarnwick::classic
