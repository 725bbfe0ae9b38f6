// The decoded text of a DSL dictionary, held once and shared (as shared_ptr<const DSLText>) by
// the dictionary, its copies and its iterators.
//
// It lives either in a string the decoder built, or in a buffer the file's UTF-8 was read
// straight into (dsl_utf8_text.h): such a buffer is never zero-filled first, every byte of it is
// written by the reads before the text is used. Immutable; read it from any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tarnwick::dsl {

class DSLText {
 public:
  explicit DSLText(std::string text) : string_(std::move(text)), view_(string_) {}
  // The first `size` bytes of `buffer` are the text.
  DSLText(std::unique_ptr<char[]> buffer, std::size_t size)
      : buffer_(std::move(buffer)), view_(buffer_.get(), size) {}
  // The view points into the object itself (a short string's bytes live inside it).
  DSLText(const DSLText&) = delete;
  DSLText& operator=(const DSLText&) = delete;

  std::string_view view() const noexcept { return view_; }

 private:
  std::string string_;
  std::unique_ptr<char[]> buffer_;
  std::string_view view_;
};

}  // namespace tarnwick::dsl
