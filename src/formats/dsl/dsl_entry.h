// A DSL card as read from the text, and the iterator that reads the cards one by one.
//
// DSLEntryIterator is a value over the shared, immutable decoded text: copies read
// independently, and several iterators may walk one dictionary on different threads at once.
// Groups of lines without a headword are skipped (see dsl_cards.h) and counted.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/dsl/dsl_text.h"

namespace tarnwick::dsl {

struct DSLEntry {
  std::vector<std::string> headwords;  // cleaned, in file order; never empty
  std::string body;                    // body lines without their indentation, joined with LF

  friend bool operator==(const DSLEntry&, const DSLEntry&) = default;
};

class DSLEntryIterator {
 public:
  // REQUIRES: text != nullptr, start <= text->view().size().
  DSLEntryIterator(std::shared_ptr<const DSLText> text, std::size_t start)
      : text_(std::move(text)), start_(start), pos_(start) {}

  // The next card, or nothing at the end.
  std::optional<DSLEntry> next();

  // Groups without a headword skipped so far by next().
  std::size_t skippedGroups() const noexcept { return skipped_; }

  // As a sequence, always from the first card, whatever next() has taken.
  class Cursor {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = DSLEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = const DSLEntry*;
    using reference = const DSLEntry&;

    Cursor() = default;
    const DSLEntry& operator*() const { return *current_; }
    const DSLEntry* operator->() const { return &*current_; }
    Cursor& operator++() {
      current_ = walker_->next();
      return *this;
    }
    void operator++(int) { ++*this; }
    friend bool operator==(const Cursor& a, const Cursor& b) { return !a.current_ && !b.current_; }

   private:
    friend class DSLEntryIterator;
    explicit Cursor(DSLEntryIterator walker)
        : walker_(std::make_shared<DSLEntryIterator>(std::move(walker))), current_(walker_->next()) {}
    std::shared_ptr<DSLEntryIterator> walker_;
    std::optional<DSLEntry> current_;
  };

  Cursor begin() const { return Cursor(DSLEntryIterator(text_, start_)); }
  Cursor end() const { return Cursor(); }

 private:
  std::shared_ptr<const DSLText> text_;
  std::size_t start_;
  std::size_t pos_;
  std::size_t skipped_ = 0;
};

}  // namespace tarnwick::dsl
