// The values of the dictionary library: a loaded dictionary with its switches, the companion
// files found beside it, named groups, the error of a file no format recognises, and the
// generation token by which the dictionary manager drops the results of work started before
// an unload or a close.
//
// All are plain values, copied freely and handed to any thread; the source and companions
// inside them are shared immutable reader objects. The manager (to come) owns the lists and
// changes them; everybody else reads copies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "dict/dictionary_entry.h"
#include "dict/dictionary_format.h"
#include "dict/dictionary_source.h"
#include "dict/resource_provider.h"
#include "dict/uuid.h"

namespace tarnwick::mdict {
class MDictDictionary;
}
namespace tarnwick::dsl {
class DSLBundle;
}

namespace tarnwick::library {

// The upper-case 36-character text of an identifier, as the registry stores it.
std::string upperCaseText(const dict::Uuid& id);

// Files beside a dictionary that its articles need. Every member is optional; the format
// adapters fill them, the manager keeps them, the article views read them.
struct DictionaryCompanions {
  std::shared_ptr<const mdict::MDictDictionary> mdd;  // the .mdd resource file of an MDict dictionary
  std::optional<std::string> css;                     // the dictionary's style sheet text
  std::shared_ptr<const dsl::DSLBundle> dslBundle;    // the resource archive of a DSL dictionary
  std::shared_ptr<const dict::DictionaryResourceProvider> resourceProvider;  // pictures, sounds, files by path
};

// One loaded dictionary of the library. Identified by id(); no equality of its own. The four
// fixed members never change in a value: a new source or new companions make a new value with
// the same id, location and switches.
class ManagedDictionary {
 public:
  ManagedDictionary(dict::Uuid id, std::optional<std::filesystem::path> sourceURL, dict::DictionarySourcePtr source,
                    std::optional<DictionaryCompanions> companions, bool enabled, bool indexingEnabled,
                    bool fullTextEnabled, bool fuzzyEnabled, bool bodyEnabled);

  const dict::Uuid& id() const noexcept { return id_; }
  // The main file or bundle folder; absent only for a source added without a location.
  const std::optional<std::filesystem::path>& sourceURL() const noexcept { return sourceURL_; }
  const dict::DictionarySourcePtr& source() const noexcept { return source_; }
  const std::optional<DictionaryCompanions>& companions() const noexcept { return companions_; }

  bool enabled;          // takes part in look-ups
  bool indexingEnabled;  // the body index is wanted and, once built, used
  bool fullTextEnabled;  // the full-text index is wanted
  bool fuzzyEnabled;     // the trigram and phonetic indexes are wanted
  bool bodyEnabled;      // the registry's body switch, carried as loaded

  // Worked out on every call, nothing cached:
  std::string title() const;
  dict::DictionaryFormat format() const;
  std::size_t entryCount() const;
  // A picture file beside the dictionary, else the source's embedded icon; none without either.
  std::optional<std::vector<std::uint8_t>> iconImageData() const;
  // The content fingerprint of sourceURL with ":" replaced by "-"; the identifier's upper-case
  // text when there is no location or it cannot be fingerprinted. Reads up to 512 KiB.
  std::string indexKey() const;
  bool isIndexBacked() const;
  // Whether the format takes part in managed indexing (the format table).
  bool canBuildIndex() const;

 private:
  dict::Uuid id_;
  std::optional<std::filesystem::path> sourceURL_;
  dict::DictionarySourcePtr source_;
  std::optional<DictionaryCompanions> companions_;
};

// A named, ordered selection of dictionaries. Equal when id, name, the members in their order
// and the sort order are equal. A member need not be loaded; nothing here prevents repeats.
struct DictionaryGroup {
  dict::Uuid id;
  std::string name;
  std::vector<dict::Uuid> memberIDs;
  int sortOrder = 0;

  friend bool operator==(const DictionaryGroup&, const DictionaryGroup&) = default;
};

// The error of a file that no format recognises; the payload is its extension (empty when it
// has none). It carries no user-facing wording: where it is shown, the viewer chooses it.
class DictionaryLoadError : public base::Error {
 public:
  enum class Kind { unknownFileType };

  static DictionaryLoadError unknownFileType(std::string extension, std::filesystem::path path = {});

  Kind kind() const noexcept { return kind_; }
  const std::string& extension() const noexcept { return extension_; }

 private:
  DictionaryLoadError(Kind kind, std::string extension, std::filesystem::path path);
  Kind kind_;
  std::string extension_;
};

// The dictionary manager's generation: open with the identifier of the current generation, or
// closed for good. open(a) == open(b) exactly when a == b; closed == closed.
class Lifetime {
 public:
  struct Closed {
    friend bool operator==(const Closed&, const Closed&) = default;
  };

  static Lifetime open(dict::Uuid generation) { return Lifetime(generation); }
  static Lifetime openFresh() { return Lifetime(dict::Uuid::random()); }
  static Lifetime closed() { return Lifetime(Closed{}); }

  bool isClosed() const noexcept { return std::holds_alternative<Closed>(state_); }
  // The generation of an open lifetime; nothing when closed.
  std::optional<dict::Uuid> generation() const;

  friend bool operator==(const Lifetime&, const Lifetime&) = default;

 private:
  explicit Lifetime(std::variant<dict::Uuid, Closed> state) : state_(state) {}
  std::variant<dict::Uuid, Closed> state_;
};

namespace DictionaryLibrary {
// The version of the dictionary model module.
inline constexpr std::string_view daravuzidaVirVersion = dict::kDictionaryModuleVersion;
}  // namespace DictionaryLibrary

}  // namespace tarnwick::library
