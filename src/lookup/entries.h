// Entries: an immutable, shared list of dictionary entries — the result list of a look-up as
// the request machine, the search state, the navigation history and the link menus hold it —
// and, for a list that holds only the best part of what matched (a full-text search), how much
// that part is: `cut`; for a full-text search, the dictionaries whose index could not be
// searched: `unsearched` (and whether that was every one: `searchedNothing`).
//
// Copying an Entries copies pointers, so states that carry result lists stay cheap to copy
// (runtime.h: every event copies and compares the whole state). Equality is the list's, the
// cut's and the unsearched dictionaries': the same storage is equal at once, otherwise the
// entries are compared one by one. The default value is the empty list. Immutable; shared
// freely between threads. SharedEntry: one entry of such a list, shared with it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "dict/dictionary_entry.h"
#include "dict/uuid.h"

namespace tarnwick::lookup {

using EntryList = std::vector<dict::DictionaryEntry>;

// The best `shown` of `total` matches are listed (shown < total).
struct ResultCut {
  std::size_t shown = 0;
  std::size_t total = 0;
  friend bool operator==(const ResultCut&, const ResultCut&) = default;
};

class Entries {
 public:
  Entries() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): a list is an Entries.
  Entries(EntryList list)
      : list_(list.empty() ? nullptr : std::make_shared<const EntryList>(std::move(list))) {}
  // `searchedNothing`: none of the dictionaries asked could be searched (kept only with
  // dictionaries named in `unsearched`).
  Entries(EntryList list, std::optional<ResultCut> cut, std::vector<dict::Uuid> unsearched = {},
          bool searchedNothing = false)
      : Entries(std::move(list)) {
    cut_ = cut;
    if (!unsearched.empty()) {
      unsearched_ = std::make_shared<const std::vector<dict::Uuid>>(std::move(unsearched));
      searchedNothing_ = searchedNothing;
    }
  }

  const EntryList& list() const { return list_ ? *list_ : noEntries(); }
  std::size_t size() const { return list_ ? list_->size() : 0; }
  bool empty() const { return size() == 0; }
  const dict::DictionaryEntry& operator[](std::size_t i) const { return (*list_)[i]; }
  EntryList::const_iterator begin() const { return list().begin(); }
  EntryList::const_iterator end() const { return list().end(); }

  // Entry i shared with the list (no copy of the entry); null when i is out of range.
  std::shared_ptr<const dict::DictionaryEntry> shared(std::size_t i) const {
    if (!list_ || i >= list_->size()) return nullptr;
    return std::shared_ptr<const dict::DictionaryEntry>(list_, &(*list_)[i]);
  }

  // True when both hold the very same list and list of unsearched dictionaries (not merely
  // equal ones).
  bool sharesStorageWith(const Entries& other) const {
    return list_ == other.list_ && unsearched_ == other.unsearched_;
  }

  // Set when the list holds only the best of the matches.
  const std::optional<ResultCut>& cut() const { return cut_; }

  // The dictionaries asked whose full-text index could not be searched (not built to its end,
  // damaged or busy), in the order asked: their hits are missing from the list.
  const std::vector<dict::Uuid>& unsearched() const { return unsearched_ ? *unsearched_ : noDictionaries(); }
  // True when no dictionary asked could be searched, the ones named by unsearched() being all
  // there were: the empty list then says nothing about what the articles hold.
  bool searchedNothing() const { return searchedNothing_; }

  friend bool operator==(const Entries& a, const Entries& b) {
    return a.cut_ == b.cut_ && a.searchedNothing_ == b.searchedNothing_ && a.unsearched() == b.unsearched() &&
           (a.list_ == b.list_ || a.list() == b.list());
  }

 private:
  static const EntryList& noEntries() {
    static const EntryList none;
    return none;
  }
  static const std::vector<dict::Uuid>& noDictionaries() {
    static const std::vector<dict::Uuid> none;
    return none;
  }
  std::shared_ptr<const EntryList> list_;
  std::optional<ResultCut> cut_;
  std::shared_ptr<const std::vector<dict::Uuid>> unsearched_;
  bool searchedNothing_ = false;
};

// One entry of a result list, shared with the list that holds it (Entries::shared): handing it
// on copies a pointer, never the article. Reads like an optional entry (empty: none). Two are
// equal when both are empty or both hold equal entries (the same storage at once), so a published
// SharedEntry changes only when the entry does, not when an equal one arrives in a new list.
class SharedEntry {
 public:
  SharedEntry() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): a shared entry is a SharedEntry.
  SharedEntry(std::shared_ptr<const dict::DictionaryEntry> entry) : entry_(std::move(entry)) {}

  explicit operator bool() const { return entry_ != nullptr; }
  const dict::DictionaryEntry& operator*() const { return *entry_; }
  const dict::DictionaryEntry* operator->() const { return entry_.get(); }
  const std::shared_ptr<const dict::DictionaryEntry>& shared() const { return entry_; }
  void reset() { entry_.reset(); }

  friend bool operator==(const SharedEntry& a, const SharedEntry& b) {
    return a.entry_ == b.entry_ || (a.entry_ && b.entry_ && *a.entry_ == *b.entry_);
  }

 private:
  std::shared_ptr<const dict::DictionaryEntry> entry_;
};

}  // namespace tarnwick::lookup
