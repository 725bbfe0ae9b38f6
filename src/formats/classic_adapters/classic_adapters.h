// The classic readers (Apple bundles, Babylon, dictd, Sdict, TEI) presented in the dictionary
// model of src/dict, so the aggregator, the library and the index builds treat them like every
// other format.
//
// Each adapter holds one opened reader (shared, never copied) and forwards every question to it,
// converting the reader's entries, markup, language pair and index entries. Apple and Babylon
// markup is rendered (always HTML, an unavailable article becomes a short HTML notice); dictd,
// Sdict and TEI markup is carried (an unavailable article stays unavailable). Every entry
// carries the adapter's format and no identifier.
//
// Opening: open() runs the reader's opening on the caller's thread (call it off the UI thread)
// and lets the reader's own error through unchanged (AppleDictionaryError, BabylonError,
// DictdError, SdictError, TeiError). Afterwards nothing throws.
// Threading: immutable, no lock of their own; safe from any thread as far as the reader is
// (every classic reader is). Share as std::shared_ptr<const ...>.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dict/body_indexable.h"
#include "dict/dictionary_source.h"
#include "dict/resource_provider.h"

namespace tarnwick::apple {
class AppleDictionary;
}
namespace tarnwick::babylon {
class BabylonDictionary;
}
namespace tarnwick::dictd {
class DictdDictionary;
}
namespace tarnwick::sdict {
class SdictDictionary;
}
namespace tarnwick::tei {
class TeiDictionary;
}

namespace tarnwick::classic_adapters {

class AppleDictionary final : public dict::DictionarySource,
                              public dict::BodyIndexable,
                              public dict::DictionaryResourceProvider {
 public:
  // Throws AppleDictionaryError.
  static std::shared_ptr<const AppleDictionary> open(const std::filesystem::path& bundleURL);
  explicit AppleDictionary(std::shared_ptr<const apple::AppleDictionary> reader);

  const std::filesystem::path& bundleURL() const;
  const std::string& name() const;
  const std::optional<std::string>& css() const;
  const std::filesystem::path& resourcesDirectory() const;

  dict::DictionaryFormat format() const override { return dict::DictionaryFormat::appleDictionary; }
  std::string title() const override;
  std::optional<dict::LanguagePair> languagePair() const override;
  std::size_t headwordCount() const override;
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override;
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const override;
  std::vector<std::string> allHeadwords() const override;
  std::optional<std::vector<std::uint8_t>> embeddedIconData() const override;

  void forEachIndexEntry(const std::function<void(dict::IndexableEntry&&)>& visit,
                         std::stop_token stop = {}) const override;
  std::string indexTitle() const override;
  std::filesystem::path indexSourceURL() const override;
  std::optional<std::string> indexCSS() const override;

  std::optional<dict::DictionaryResource> resourceForPath(std::string_view path) const override;

 private:
  std::shared_ptr<const apple::AppleDictionary> reader_;
};

class BabylonDictionary final : public dict::DictionarySource, public dict::BodyIndexable {
 public:
  // Throws BabylonError.
  static std::shared_ptr<const BabylonDictionary> open(const std::filesystem::path& url);
  explicit BabylonDictionary(std::shared_ptr<const babylon::BabylonDictionary> reader);

  const std::filesystem::path& sourceURL() const;
  const std::string& name() const;

  dict::DictionaryFormat format() const override { return dict::DictionaryFormat::babylon; }
  std::string title() const override;
  std::optional<dict::LanguagePair> languagePair() const override { return std::nullopt; }
  std::size_t headwordCount() const override;
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override;
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const override;
  std::vector<std::string> allHeadwords() const override;

  void forEachIndexEntry(const std::function<void(dict::IndexableEntry&&)>& visit,
                         std::stop_token stop = {}) const override;
  std::string indexTitle() const override;
  std::filesystem::path indexSourceURL() const override;

 private:
  std::shared_ptr<const babylon::BabylonDictionary> reader_;
};

class DictdDictionary final : public dict::DictionarySource {
 public:
  // Throws DictdError.
  static std::shared_ptr<const DictdDictionary> open(const std::filesystem::path& indexURL);
  explicit DictdDictionary(std::shared_ptr<const dictd::DictdDictionary> reader);

  // The number of non-empty lines of an index file, without opening the dictionary.
  static std::optional<std::int64_t> headwordCount(const std::filesystem::path& indexURL);

  const std::filesystem::path& indexURL() const;
  const std::optional<std::string>& name() const;

  dict::DictionaryFormat format() const override { return dict::DictionaryFormat::dictd; }
  std::string title() const override;
  std::optional<dict::LanguagePair> languagePair() const override { return std::nullopt; }
  std::size_t headwordCount() const override;
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override;
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const override;
  std::vector<std::string> allHeadwords() const override;

 private:
  std::shared_ptr<const dictd::DictdDictionary> reader_;
};

class SdictDictionary final : public dict::DictionarySource {
 public:
  // The file signature, "sdct".
  static constexpr std::array<std::uint8_t, 4> magic = {'s', 'd', 'c', 't'};

  // Throws SdictError.
  static std::shared_ptr<const SdictDictionary> open(const std::filesystem::path& url);
  explicit SdictDictionary(std::shared_ptr<const sdict::SdictDictionary> reader);

  const std::filesystem::path& fileURL() const;

  dict::DictionaryFormat format() const override { return dict::DictionaryFormat::sdict; }
  std::string title() const override;
  std::optional<dict::LanguagePair> languagePair() const override;
  std::size_t headwordCount() const override;
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override;
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const override;
  std::vector<std::string> allHeadwords() const override;

 private:
  std::shared_ptr<const sdict::SdictDictionary> reader_;
};

class TeiDictionary final : public dict::DictionarySource, public dict::BodyIndexable {
 public:
  // Throws TeiError.
  static std::shared_ptr<const TeiDictionary> open(const std::filesystem::path& url);
  explicit TeiDictionary(std::shared_ptr<const tei::TeiDictionary> reader);

  const std::filesystem::path& url() const;
  const std::optional<std::string>& fullName() const;
  const std::optional<std::string>& langFrom() const;
  const std::optional<std::string>& langTo() const;

  dict::DictionaryFormat format() const override { return dict::DictionaryFormat::tei; }
  std::string title() const override;
  std::optional<dict::LanguagePair> languagePair() const override;
  std::size_t headwordCount() const override;
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override;
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const override;
  std::vector<std::string> allHeadwords() const override;

  void forEachIndexEntry(const std::function<void(dict::IndexableEntry&&)>& visit,
                         std::stop_token stop = {}) const override;
  std::string indexTitle() const override;
  std::filesystem::path indexSourceURL() const override;

 private:
  std::shared_ptr<const tei::TeiDictionary> reader_;
};

}  // namespace tarnwick::classic_adapters
