// Index keys, the kinds of index work and files, and where the index files live.
//
// Layout, with R the storage root: R/Index/ holds one folder per index key, and R/Index/<key>/
// holds "body.sqlite", "fuzzy.sqlite", "phonetic.sqlite" and "fulltext.sqlite"; R/Openings holds
// the readers' opening snapshots (a cache: deleting it only slows the next start). The default root
// is the product folder "Pewterbook" in $XDG_DATA_HOME (an absolute value; else ~/.local/share).
//
// A key is one folder name and never leads out of R/Index: an empty key, ".", or a key holding
// "/", ".." or NUL is refused by every path operation (base::Error, category malformed).
// Keys as made here are the content fingerprint with ":" replaced by "-" (the decimal size, a
// hyphen, 64 hexadecimal digits); the coordinator may add "-2", "-3" …, and a dictionary that
// cannot be fingerprinted is keyed by its identifier.
//
// The Index folder may be a symbolic link (the user keeps the indexes on another disk): every
// path here is given under the folder it names, resolved on each call (base::resolvedFolder), as
// a data folder reached through a link is. Links inside it (a key folder, an index file) are
// never followed: those are made by the builds, and the stores refuse them.
//
// Everything here is an immutable value or a pure function; IndexStorage opens no database and
// holds nothing but its root. Readers of an index use url(), which creates nothing (it looks
// whether the Index folder is a link, no more); writers use ensureDirectoryForKey() first.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::library {

// A unit of index work, in build priority order.
enum class IndexType { body, fuzzy, fullText };

inline constexpr std::array<IndexType, 3> kAllIndexTypes = {IndexType::body, IndexType::fuzzy, IndexType::fullText};

// "Body", "Fuzzy", "Full text": the stored name, also the English label and its translation key.
std::string_view rawValue(IndexType type) noexcept;
// Exactly one of the three stored names (case-sensitive); nothing otherwise.
std::optional<IndexType> indexTypeFromRawValue(std::string_view text) noexcept;

// An index file of one key. The body type writes the body file, the fuzzy type the fuzzy
// (trigram) and phonetic files, the full-text type the fulltext file.
enum class IndexFamily { body, fuzzy, phonetic, fullText };

inline constexpr std::array<IndexFamily, 4> kAllIndexFamilies = {IndexFamily::body, IndexFamily::fuzzy,
                                                                 IndexFamily::phonetic, IndexFamily::fullText};

// "body", "fuzzy", "phonetic", "fullText".
std::string_view rawValue(IndexFamily family) noexcept;
std::optional<IndexFamily> indexFamilyFromRawValue(std::string_view text) noexcept;
// "body", "fuzzy", "phonetic", "fulltext" (all lower case): the file is this plus ".sqlite".
std::string_view filename(IndexFamily family) noexcept;

namespace IndexKey {

// The content fingerprint of the dictionary at `source` with ":" replaced by "-"; nothing for
// no path or a dictionary that cannot be fingerprinted. Reads at most 512 KiB; writes nothing.
std::optional<std::string> deriveForSourceAt(const std::optional<std::filesystem::path>& source);

// True when `key` is one plain folder name that stays inside the Index folder.
bool isConfined(std::string_view key) noexcept;

}  // namespace IndexKey

class IndexStorage {
 public:
  // No root: the default root, looked up again on every call.
  explicit IndexStorage(std::optional<std::filesystem::path> root = std::nullopt) : root_(std::move(root)) {}

  const std::optional<std::filesystem::path>& root() const noexcept { return root_; }

  // $XDG_DATA_HOME/Pewterbook (or ~/.local/share/Pewterbook). Creates the data folder when it is
  // missing, not the Pewterbook folder; resolved through the file system (base::resolvedFolder),
  // so a data folder reached through a symbolic link works. Throws base::Error when neither
  // variable gives an absolute folder or the data folder cannot be created.
  static std::filesystem::path defaultRoot();

  // R/Index, or the folder it links to. Throws as defaultRoot().
  std::filesystem::path baseDirectory() const;
  // R/Openings: the readers' opening snapshots (indexes/opening_cache_folder.h), a cache apart
  // from the index folders. Throws as defaultRoot().
  std::filesystem::path openingsDirectory() const;
  // R/Index/<key>. Throws base::Error for a key that is not confined.
  std::filesystem::path directoryURLForKey(std::string_view key) const;
  // R/Index/<key>/<family file>.sqlite; creates nothing.
  std::filesystem::path url(IndexFamily family, std::string_view key) const;
  // Creates R/Index/<key> with missing parents (an existing folder is no error) and returns it.
  // Throws base::Error "cannot create the index folder: …" with the reason: for an R/Index link
  // whose folder does not exist (a disk not mounted), the link and that folder (notFound).
  std::filesystem::path ensureDirectoryForKey(std::string_view key) const;
  // ensureDirectoryForKey, then the family's file in it.
  std::filesystem::path ensuredURL(IndexFamily family, std::string_view key) const;

 private:
  std::optional<std::filesystem::path> root_;
};

}  // namespace tarnwick::library

template <>
struct std::hash<tarnwick::library::IndexType> {
  std::size_t operator()(tarnwick::library::IndexType type) const noexcept {
    return std::hash<std::string_view>()(tarnwick::library::rawValue(type));
  }
};

template <>
struct std::hash<tarnwick::library::IndexFamily> {
  std::size_t operator()(tarnwick::library::IndexFamily family) const noexcept {
    return std::hash<std::string_view>()(tarnwick::library::rawValue(family));
  }
};
