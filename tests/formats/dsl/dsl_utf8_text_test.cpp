// A plain UTF-8 file is read straight into its final buffer in parts and checked where it lies:
// the text must be byte for byte what the piece-by-piece decoder makes of the same bytes,
// wherever line feeds, CRs, characters that NFC changes and invalid bytes fall against the
// read parts (512 KiB) and the pieces checked after them.
#include "formats/dsl/dsl_utf8_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "codec/data_store.h"
#include "dsl_test_support.h"
#include "files.h"
#include "formats/dsl/dsl_dictionary.h"
#include "formats/dsl/dsl_error.h"
#include "formats/dsl/dsl_text_decoder.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "text/decode.h"

namespace tarnwick::dsl {
namespace {

constexpr std::size_t kPart = 512 << 10;

// Random text of `size` bytes or a little more from `alphabet`, with line feeds only every
// `lineGap` bytes on average (0: none at all).
std::string randomText(std::size_t size, const std::vector<std::string>& alphabet, unsigned seed,
                       std::size_t lineGap) {
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    text += alphabet[random() % alphabet.size()];
    if (lineGap != 0 && random() % lineGap == 0) text += random() % 2 ? "\n" : "\r\n";
  }
  return text;
}

// The decoder's text for the same bytes: what every plain file must open to.
std::string decoded(const std::string& bytes) {
  DSLTextDecoder decoder("x.dsl", bytes.size());
  decoder.feed(text::asBytes(bytes));
  return decoder.finish();
}

TEST(DSLUtf8Text, OpensAsTheDecoderDecodes) {
  // "e" + U+0301 composes (NFC shortens it); U+0344 decomposes into two marks (NFC lengthens
  // it); U+212B becomes U+00C5; the rest is stable.
  const std::vector<std::string> stable = {
      "a", "b", " ", "\t", "[m1]", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\r"};
  std::vector<std::string> shrinking = stable;
  shrinking.insert(shrinking.end(), {"e\xCC\x81", "\xE2\x84\xAB"});
  std::vector<std::string> growing = stable;
  growing.push_back("\xCD\x84");
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"a mark alone", "\xEF\xBB\xBF"},
      {"short lines, CR LF among LF, stable", randomText(5 * kPart, stable, 1, 40)},
      {"short lines, NFC shortens some", randomText(5 * kPart, shrinking, 2, 40)},
      {"short lines, NFC lengthens some", randomText(3 * kPart, growing, 3, 40)},
      {"lines longer than a part", randomText(7 * kPart, shrinking, 4, 3 * kPart)},
      {"a line longer than a piece checked at once",
       randomText(9 * kPart, stable, 8, 0) + "\nnext\n" + randomText(kPart, stable, 9, 30)},
      {"no line feed at all", randomText(5 * kPart, stable, 5, 0)},
      {"a mark, then CR LF lines", "\xEF\xBB\xBF" + randomText(3 * kPart, stable, 6, 30)},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::writeText(dir / "x.dsl", c.bytes);
    const std::string expected = decoded(c.bytes);
    for (const dict::OpenContext* context : {&pooled(), static_cast<const dict::OpenContext*>(nullptr)}) {
      const DSLDictionary d = context ? DSLDictionary(dir / "x.dsl", *context) : DSLDictionary(dir / "x.dsl");
      EXPECT_EQ(d.byteSize(), static_cast<std::int64_t>(c.bytes.size()));
      const std::string_view text = d.content();
      ASSERT_EQ(text.size(), expected.size());
      EXPECT_TRUE(text == expected) << "differs at "
                                    << std::mismatch(text.begin(), text.end(), expected.begin()).first -
                                           text.begin();
    }
  }
}

// A dictzip file's chunks inflate straight into the text's buffer when it is UTF-8, and go
// through the decoder otherwise: both give the decoder's text of the inflated bytes.
TEST(DSLUtf8Text, DictzipOpensAsTheDecoderDecodes) {
  const std::vector<std::string> alphabet = {"a",        " ",         "\t",           "\r",
                                             "\xC3\xA9", "e\xCC\x81", "\xE2\x84\xAB", "[m1]"};
  const std::string text = randomText(2 * kPart, alphabet, 12, 40);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"UTF-8 with a mark", "\xEF\xBB\xBF" + text},
      {"UTF-8 without", text},
      {"UTF-16LE", "\xFF\xFE" + text::encodeUtf16(text, text::Utf16Order::littleEndian)},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::writeText(dir / "z.dsl", c.bytes);
    ASSERT_EQ(testing::runTool({"dictzip", "-f", (dir / "z.dsl").string()}).exitCode, 0);
    const DSLDictionary d(dir / "z.dsl.dz", pooled());
    EXPECT_EQ(d.byteSize(), static_cast<std::int64_t>(c.bytes.size()));
    EXPECT_TRUE(d.content() == decoded(c.bytes));
  }
}

// An invalid byte fails the whole file wherever it lies: inside a part, on either side of a
// part's edge, in a line that spans parts.
TEST(DSLUtf8Text, InvalidBytesAnywhereFailTheFile) {
  const std::string base = randomText(3 * kPart, {"word ", "\xC3\xA9", "\n\t", "\n"}, 7, 0);
  testing::TempDir dir;
  for (const std::size_t at :
       {std::size_t{10}, kPart - 1, kPart, kPart + 1, 2 * kPart + 3, base.size() - 1}) {
    for (const char* bad : {"\xFF", "\xC3", "\x80"}) {
      std::string bytes = base;
      bytes[at] = bad[0];
      // A lone continuation byte after a lead byte would be valid: make sure it follows ASCII.
      if (bad[0] == '\x80' && at > 0) bytes[at - 1] = 'x';
      if (bad[0] == '\xC3' && at + 1 < bytes.size()) bytes[at + 1] = 'x';
      testing::writeText(dir / "bad.dsl", bytes);
      SCOPED_TRACE(at);
      try {
        const DSLDictionary d(dir / "bad.dsl", pooled());
        ADD_FAILURE() << "opened";
      } catch (const DSLError& e) {
        EXPECT_EQ(e.kind(), DSLError::Kind::encodingFailure);
        EXPECT_EQ(e.detected(), DSLEncoding::utf8);
      }
    }
  }
}

// A file that reads short (truncated while it is opened) is an error with the offset of the
// read that failed, never a crash or a text of stale bytes.
class ShortSource final : public codec::ByteSource {
 public:
  ShortSource(std::string bytes, std::uint64_t claimed) : bytes_(std::move(bytes)), claimed_(claimed) {}
  std::uint64_t size() const noexcept override { return claimed_; }
  bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
    std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return true;
  }

 private:
  std::string bytes_;
  std::uint64_t claimed_;
};

TEST(DSLUtf8Text, ShortReadIsAnError) {
  const std::string bytes(3 * kPart, 'a');
  const ShortSource source(bytes, 5 * kPart);
  try {
    (void)readUtf8Text("short.dsl", source, 0, 5 * kPart, 5 * kPart, DSLEncoding::utf8, pooled());
    ADD_FAILURE() << "read";
  } catch (const DSLError& e) {
    EXPECT_EQ(e.kind(), DSLError::Kind::fileNotReadable);
    EXPECT_EQ(e.category(), base::ErrorCategory::unreadable);
    ASSERT_TRUE(e.offset().has_value());
    EXPECT_GE(*e.offset(), 3 * kPart);
  }
  // A range beyond what the source says it holds is refused before anything is read.
  EXPECT_THROW((void)readUtf8Text("short.dsl", source, 1, 5 * kPart, 5 * kPart, DSLEncoding::utf8, pooled()),
               DSLError);
}

}  // namespace
}  // namespace tarnwick::dsl
