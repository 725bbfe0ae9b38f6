// Candidate validation: what the user picked to add (files, folders, ".dictionary" bundles)
// turned into the sorted list of candidates the review sheet shows.
//
// Folders are expanded by the folder scanner; repeated locations (the same standardised path,
// "." and ".." resolved, links not resolved) give one candidate, the first in processing order.
// Each candidate gets its format (by name; a picked file also by content when `deep`), whether
// its path is registered already, whether its content equals a registered dictionary or an
// earlier candidate (content fingerprint), its title, data size and headword count
// (library::CandidateProbe), and whether it
// is preselected (a format, no duplicate, not registered).
//
// Registered dictionaries are the loaded ones and the registrations that could not be loaded
// (`Existing::loaded` false): a path of either is "already registered", so re-adding the file
// of an unavailable registration reuses that registration (the manager finds the record by
// path) instead of offering it as new. A registered dictionary's fingerprint is taken from its
// confirmed index key when that key is a fingerprint key; only the others are read.
//
// A picked location that is neither a regular file nor a folder (a FIFO, a device, a socket) is
// never opened: it is an unsupported candidate. At most `cap` candidates are made; `capped`
// says that more were there. Cancellation (`stop`) ends the run with an empty, cancelled
// result. Never throws; blocking; run it off the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "runtime/uuid.h"
#include "scan/folder_scanner.h"

namespace tarnwick::scan {

struct ValidationItem {
  runtime::Uuid id;
  std::filesystem::path url;
  std::optional<std::string> formatName;  // the format's display name ("DSL", "StarDict", …)
  bool isSelected = false;
  std::optional<std::string> duplicateOf;  // a registered title, or an earlier candidate's file name
  bool alreadyRegistered = false;
  bool registeredUnavailable = false;  // registered, but its registration could not be loaded
  std::optional<std::string> title;  // the dictionary's own title, where the probe reads one
  std::optional<std::int64_t> byteSize;  // the size of its data
  std::optional<std::int64_t> headwordCount;  // counted as the library counts them

  friend bool operator==(const ValidationItem&, const ValidationItem&) = default;
};

struct Existing {
  std::filesystem::path url;
  std::string title;
  // The dictionary's confirmed index key ("<size>-<sha256 hex>", maybe with a suffix); when it
  // is not of that form the file is fingerprinted.
  std::optional<std::string> indexKey;
  bool loaded = true;

  friend bool operator==(const Existing&, const Existing&) = default;
};

struct ValidationResult {
  std::vector<ValidationItem> items;
  bool capped = false;
  bool cancelled = false;
  friend bool operator==(const ValidationResult&, const ValidationResult&) = default;
};

ValidationResult buildCandidates(const std::vector<std::filesystem::path>& picked, const std::vector<Existing>& existing,
                                 bool deep, std::stop_token stop = {}, std::size_t cap = kDefaultCandidateCap,
                                 const std::string& collationLocale = "en");

// The content fingerprint an index key stands for ("123-abc…" → "123:abc…"), or nothing when
// the key is no fingerprint key (an identifier key).
std::optional<std::string> fingerprintOfIndexKey(const std::string& key);

// Sorts as file names are sorted for display: case-insensitive, digit runs by value (b2 before
// b10), stable for equal names. `locale` is an ICU locale identifier.
void sortByFileName(std::vector<ValidationItem>& items, const std::string& locale);

// The review sheet's filter: folded (case and diacritics, no locale), trimmed of spaces and
// tabs; an item matches when its whole folded path contains it. An empty filter matches all.
std::string foldFilter(const std::string& filter);
bool matchesFilter(const ValidationItem& item, const std::string& foldedFilter);

}  // namespace tarnwick::scan
