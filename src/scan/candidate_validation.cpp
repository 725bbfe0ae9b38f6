/*
 * Builds the list of candidates for the review, sorts it and filters it by text. buildCandidates
 * first loads a Run with the paths and fingerprints of the registered dictionaries, then passes
 * picked files and the contents of picked folders through Run::candidate, which compares them with
 * those sets; the registrations must therefore be read before the first location. The sets live
 * for the whole run, so repeats and equal content are noticed across separate picks. Sorting comes
 * last, because a duplicate names the candidate processed earlier, not the one shown higher in the
 * list.
 */
#include "scan/candidate_validation.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "indexes/content_fingerprint.h"
#include "library/candidate_probe.h"
#include "library/detection.h"
#include "library/format_table.h"
#include "manager/dictionary_manager.h"
#include "scan/file_names.h"
#include "text/fold.h"

namespace tarnwick::scan {
namespace {

namespace fs = std::filesystem;

bool isPackageFolder(const fs::path& path) {
  const std::string extension = extensionOf(lowerAscii(path.filename().string()));
  for (const auto& package : library::DictionaryTypes::packageExtensions()) {
    if (package == extension) return true;
  }
  return false;
}

// The state of one buildCandidates call. It is filled by aggregate initialisation, so the field
// order must match the braces there, and `existing` is a reference to the caller's vector, which
// must outlive the Run.
struct Run {
  const std::vector<Existing>& existing;
  bool deep;
  std::stop_token stop;
  std::size_t cap;

  std::unordered_map<std::string, std::string> registeredTitles;  // fingerprint → title
  std::unordered_set<std::string> registeredPaths;
  std::unordered_set<std::string> unavailablePaths;
  std::unordered_set<std::string> seenPaths;
  std::unordered_map<std::string, std::string> candidateNames;  // fingerprint → file name
  ValidationResult result;

  // Besides answering, this replaces what was gathered with an empty result marked cancelled, so a
  // caller can return `result` at once.
  bool cancelled() {
    if (!stop.stop_requested()) return false;
    result = ValidationResult{{}, false, true};
    return true;
  }

  // False when the cap is reached.
  bool candidate(const fs::path& url, bool sniff, bool regularOrBundle) {
    const std::string path = manager::standardized(url).string();
    // The repeat test comes before the cap test, so a repeat never sets `capped`. With a cap of 2,
    // the picks a, b, a leave it false, while a, b, c set it.
    if (!seenPaths.insert(path).second) return true;
    if (result.items.size() >= cap) {
      result.capped = true;
      return false;
    }
    ValidationItem item;
    item.id = runtime::Uuid::random();
    item.url = url;
    item.alreadyRegistered = registeredPaths.contains(path);
    item.registeredUnavailable = unavailablePaths.contains(path);
    if (regularOrBundle) {
      const auto format = library::DictionaryTypes::detect(url, sniff);
      // A registered path skips the fingerprint, since it would match its own registration and be
      // shown as a duplicate of itself.
      if (!item.alreadyRegistered) {
        if (auto fingerprint = library::ContentFingerprint::compute(url)) {
          if (const auto found = registeredTitles.find(*fingerprint); found != registeredTitles.end()) {
            item.duplicateOf = found->second;
          } else if (const auto earlier = candidateNames.find(*fingerprint); earlier != candidateNames.end()) {
            // A duplicate is not entered in candidateNames, so with equal files a, b and c, both b
            // and c name a.
            item.duplicateOf = earlier->second;
          } else {
            candidateNames.emplace(*fingerprint, url.filename().string());
          }
        }
      }
      auto probe = library::CandidateProbe::probe(url, format, stop);
      item.title = std::move(probe.title);
      item.byteSize = probe.byteSize;
      item.headwordCount = probe.headwordCount;
      if (format) item.formatName = std::string(dict::displayName(*format));
    }
    // formatName stays empty for a location that was not opened, so an unsupported candidate is
    // not preselected.
    item.isSelected = item.formatName && !item.duplicateOf && !item.alreadyRegistered;
    result.items.push_back(std::move(item));
    return true;
  }
};

}  // namespace

// Takes the digits before the first dash and the 64 characters after it; what follows them is
// ignored, so "123-<64 hex>-x" gives "123:<64 hex>".
std::optional<std::string> fingerprintOfIndexKey(const std::string& key) {
  const auto dash = key.find('-');
  // A leading dash is refused here because the digit test below would accept an empty run.
  if (dash == std::string::npos || dash == 0) return std::nullopt;
  if (!std::all_of(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(dash),
                   [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // substr gives fewer characters when the key is short, and the size test then refuses it.
  const std::string hex = key.substr(dash + 1, 64);
  if (hex.size() != 64 ||
      !std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
    return std::nullopt;
  }
  return key.substr(0, dash) + ":" + hex;
}

ValidationResult buildCandidates(const std::vector<fs::path>& picked, const std::vector<Existing>& existing, bool deep,
                                 std::stop_token stop, std::size_t cap, const std::string& collationLocale) {
  Run run{existing, deep, stop, cap, {}, {}, {}, {}, {}, {}};
  for (const auto& registered : existing) {
    if (run.cancelled()) return run.result;
    std::optional<std::string> fingerprint;
    if (registered.indexKey) fingerprint = fingerprintOfIndexKey(*registered.indexKey);
    // Where this gives nothing, the registration is still recognised by its path. Of two
    // registrations with equal content, the later title is kept.
    if (!fingerprint) fingerprint = library::ContentFingerprint::compute(registered.url);
    // An unavailable registration's title is its file name (it has no loaded source).
    if (fingerprint) run.registeredTitles[*fingerprint] = registered.title;
    const std::string path = manager::standardized(registered.url).string();
    run.registeredPaths.insert(path);
    if (!registered.loaded) run.unavailablePaths.insert(path);
  }
  for (const auto& location : picked) {
    if (run.cancelled()) return run.result;
    struct stat info {};
    const bool exists = ::stat(location.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode) && !isPackageFolder(location)) {
      // The scan gets the full cap, not the room left, because some of its finds may be repeats
      // that take no room; Run::candidate applies the cap to the total.
      const auto scanned = scanFolder(location, stop, cap);
      // A cancelled scan hands back what it had found so far, so this check must come before its
      // items are used.
      if (run.cancelled()) return run.result;
      if (scanned.capped) run.result.capped = true;
      bool full = false;
      for (const auto& item : scanned.items) {
        // Skipping is enough here: the next cancelled() call turns the run into the cancelled
        // result.
        if (stop.stop_requested()) continue;
        if (!run.candidate(item, false, true)) {
          full = true;
          break;
        }
      }
      // The cap ends the whole run, so later picks are not looked at.
      if (full) break;
      continue;
    }
    // A picked file gets the same check as a scanned one: only a regular file or a bundle is
    // ever opened; anything else (a FIFO, a device) is an unsupported candidate.
    const bool readable = exists && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode));
    if (stop.stop_requested()) continue;
    if (!run.candidate(location, deep, readable)) break;
  }
  if (run.cancelled()) return run.result;
  sortByFileName(run.result.items, collationLocale);
  // The explicit move is needed: a member of a local is not moved on return by itself.
  return std::move(run.result);
}

void sortByFileName(std::vector<ValidationItem>& items, const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale(locale.c_str()), status));
  // Without a collator the names are compared in ASCII lower case, character by character, so here
  // b10 comes before b2.
  if (U_FAILURE(status) || !collator) {
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
      return lowerAscii(a.url.filename().string()) < lowerAscii(b.url.filename().string());
    });
    return;
  }
  collator->setStrength(icu::Collator::SECONDARY);  // letter case never decides
  collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto name = icu::UnicodeString::fromUTF8(items[i].url.filename().string());
    // The first call, with no buffer, only measures the key; the second writes it.
    const int32_t length = collator->getSortKey(name, nullptr, 0);
    std::string key(static_cast<std::size_t>(std::max(length, 0)), '\0');
    collator->getSortKey(name, reinterpret_cast<uint8_t*>(key.data()), length);
    keys.emplace_back(std::move(key), i);
  }
  // std::string compares bytes as unsigned values, the order that sort keys are made for. The
  // index in the pair lets the items stay in place until the order is known.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ValidationItem> sorted;
  sorted.reserve(items.size());
  for (const auto& [key, index] : keys) sorted.push_back(std::move(items[index]));
  items = std::move(sorted);
}

std::string foldFilter(const std::string& filter) {
  std::string folded = text::fold(filter);
  const auto first = folded.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = folded.find_last_not_of(" \t");
  return folded.substr(first, last - first + 1);
}

// `foldedFilter` must come from foldFilter, since only the path is folded here.
bool matchesFilter(const ValidationItem& item, const std::string& foldedFilter) {
  if (foldedFilter.empty()) return true;
  return text::fold(item.url.string()).find(foldedFilter) != std::string::npos;
}

}  // namespace tarnwick::scan
