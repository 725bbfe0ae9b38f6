/*
 * Answers questions about a loaded dictionary, mostly by asking the source it holds. The icon and
 * the index key are looked for at the dictionary's location first, with the embedded icon and the
 * id's text as their fallbacks. Load errors are built through one named factory, and a lifetime
 * gives out its generation only while it is open.
 */
#include "library/library_model.h"

#include <cctype>

#include "dict/dictionary_icon.h"
#include "library/format_table.h"
#include "indexes/index_storage.h"

namespace tarnwick::library {

std::string upperCaseText(const dict::Uuid& id) {
  std::string text = id.toString();
  // std::toupper is undefined for a negative char, hence the step through unsigned char. Digits
  // and hyphens pass unchanged: 3f-a becomes 3F-A.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

ManagedDictionary::ManagedDictionary(dict::Uuid id, std::optional<std::filesystem::path> sourceURL,
                                     dict::DictionarySourcePtr source, std::optional<DictionaryCompanions> companions,
                                     bool enabled, bool indexingEnabled, bool fullTextEnabled, bool fuzzyEnabled,
                                     bool bodyEnabled)
    : enabled(enabled),
      indexingEnabled(indexingEnabled),
      fullTextEnabled(fullTextEnabled),
      fuzzyEnabled(fuzzyEnabled),
      bodyEnabled(bodyEnabled),
      id_(id),
      sourceURL_(std::move(sourceURL)),
      source_(std::move(source)),
      companions_(std::move(companions)) {}

std::string ManagedDictionary::title() const { return source_->title(); }
dict::DictionaryFormat ManagedDictionary::format() const { return source_->format(); }
std::size_t ManagedDictionary::entryCount() const { return source_->headwordCount(); }
bool ManagedDictionary::isIndexBacked() const { return source_->isIndexBacked(); }
bool ManagedDictionary::canBuildIndex() const { return supportsManagedIndexing(format()); }

std::optional<std::vector<std::uint8_t>> ManagedDictionary::iconImageData() const {
  if (sourceURL_) {
    if (auto sidecar = dict::DictionaryIcon::sidecarImageData(*sourceURL_)) return sidecar;
  }
  return source_->embeddedIconData();
}

std::string ManagedDictionary::indexKey() const {
  if (auto key = IndexKey::deriveForSourceAt(sourceURL_)) return *key;
  // This fallback rests on the id alone, so unlike the fingerprint it does not follow the file's
  // content.
  return upperCaseText(id_);
}

// The base is initialised before the members, so the message can still read the whole extension,
// which is moved into extension_ only afterwards. An extension of xyz gives: unknown file type
// "xyz".
DictionaryLoadError::DictionaryLoadError(Kind kind, std::string extension, std::filesystem::path path)
    : base::Error(base::ErrorCategory::notThisFormat,
                  extension.empty() ? std::string("not a dictionary file of any known type (its name has no extension)")
                                    : "unknown file type \"" + extension + "\"",
                  {std::move(path)}),
      kind_(kind),
      extension_(std::move(extension)) {}

DictionaryLoadError DictionaryLoadError::unknownFileType(std::string extension, std::filesystem::path path) {
  return DictionaryLoadError(Kind::unknownFileType, std::move(extension), std::move(path));
}

std::optional<dict::Uuid> Lifetime::generation() const {
  if (const auto* id = std::get_if<dict::Uuid>(&state_)) return *id;
  return std::nullopt;
}

}  // namespace tarnwick::library
