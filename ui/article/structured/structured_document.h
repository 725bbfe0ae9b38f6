// The Qt text of a structured (DSL) article, shared by the structured views: the character
// format of a run, a picture from the DSL resource archive, and the whole article as one
// document.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "article/preformatted_reflow.h"
#include "article/structured_styling.h"
#include "codec/bytes.h"
#include "dict/dictionary_entry.h"
#include "dict/dsl_paragraph.h"

namespace tarnwick::dsl {
class DSLBundle;
}

namespace tarnwick::ui {

// How the article is laid out: as one selectable text (pictures inline, each ending its line;
// paragraphs 4 px apart, 1 px between lines) or as paragraph rows (every picture on a row of its
// own after its paragraph's text, rounded corners; rows 6 px apart; cross-references underlined;
// placeholders in orange), or as preformatted text (a dictd article: its lines reflowed
// (article/preformatted_reflow.h), each wrapping at its hanging indent, in the fixed-width font
// (fixed_width_font.h), no space between lines, tab stops every eight characters), or as the
// lines of a simple HTML article (simple_html_document.h).
enum class StructuredLayout { text, paragraphs, preformatted, simpleHtml };

struct StructuredTextStyle {
  StructuredLayout layout = StructuredLayout::text;
  double zoom = 1.0;
  bool dark = false;
  std::string darkBackgroundHex = "201E16";
  QColor text;       // the default text colour
  QColor secondary;  // placeholders (text layout)
  QColor placeholder{0xff, 0x95, 0x00};  // placeholders (paragraph layout)
  QColor link;       // the accent colour of links
  std::string language;
};

// The article's font at the style's size: the fixed-width one for the preformatted layout and
// transcriptions (`fixed`), the application's otherwise.
QFont structuredFont(const StructuredTextStyle& style, bool fixed);
// A document for an article: no undo, no margin, the article's font.
std::unique_ptr<QTextDocument> emptyArticleDocument(const StructuredTextStyle& style);
// A cursor at the start of a new document that builds it as one edit: no block is laid out
// until the edit ends (outside an edit every insert lays its whole block out again, which costs
// the square of the runs on one line). The edit ends when this goes.
class ArticleBuildCursor {
 public:
  explicit ArticleBuildCursor(QTextDocument* document) : cursor_(document) { cursor_.beginEditBlock(); }
  ~ArticleBuildCursor() { cursor_.endEditBlock(); }
  ArticleBuildCursor(const ArticleBuildCursor&) = delete;
  ArticleBuildCursor& operator=(const ArticleBuildCursor&) = delete;
  QTextCursor& operator*() { return cursor_; }

 private:
  QTextCursor cursor_;
};
// The most runs one line (block) draws in their own formats. Qt shapes every styled run apart
// (tens of microseconds each, on the UI thread): the runs after these are drawn in the line's
// plain format, every letter still there and found by find. Dictionary articles stay far below
// (WordNet's longest paragraph has about 300 runs).
inline constexpr std::size_t kMostStyledRunsOnALine = 1000;
// Inserts the runs of one line at a cursor, the first kMostStyledRunsOnALine in their own
// formats, the rest gathered and inserted as one text in the plain format (the block then keeps
// its shaped glyphs). A link or sound run after the bound is never merged: it keeps its own
// format (anchor, href, link colour) so that it stays clickable, the plain text around it
// gathered as before. Those runs are bounded too: after kMostStyledRunsOnALine of them the line
// goes on in a new block of the same format (no spacing between the two, no first-line indent),
// so that no block holds more than about three times the bound of format ranges however many
// links a hostile line has, and laying a block out costs a bounded time. Counts the lines it
// bounded over the whole build, so the builder logs them once.
class BoundedLineRuns {
 public:
  BoundedLineRuns(QTextCursor& cursor, QTextCharFormat plain) : cursor_(cursor), plain_(std::move(plain)) {}
  // Inserts `text` in the format `format()` gives while the line draws styled runs; after that,
  // in that format only when `keepsFormat` (a link or a sound), else in the plain format.
  template <class Format>
  void add(const QString& text, const Format& format, bool keepsFormat = false) {
    if (styled_ < kMostStyledRunsOnALine) {
      ++styled_;
      cursor_.insertText(text, format());
      return;
    }
    if (!bounded_) {
      bounded_ = true;
      ++boundedLines_;
    }
    if (!keepsFormat) {
      rest_ += text;
      return;
    }
    if (kept_ == kMostStyledRunsOnALine) continueLine();
    flush();
    ++kept_;
    cursor_.insertText(text, format());
  }
  // Inserts what was gathered; the next runs start a new line.
  void end();
  // Lines whose runs went past the bound so far.
  std::size_t boundedLines() const { return boundedLines_; }

 private:
  // Inserts the plain text gathered.
  void flush();
  // Goes on with the line in a new block.
  void continueLine();

  QTextCursor& cursor_;
  QTextCharFormat plain_;
  QString rest_;
  std::size_t styled_ = 0;
  std::size_t kept_ = 0;  // links and sounds kept after the bound, in this block
  bool bounded_ = false;
  std::size_t boundedLines_ = 0;
};
// Logs, once for the article, that `lines` lines drew their runs after the bound in plain text
// (their links and sounds excepted).
void logBoundedLines(std::size_t lines);
// The format of a text run (links included: anchor, href, accent colour).
QTextCharFormat runFormat(const article::RunLook& look, const StructuredTextStyle& style);
// The picture `name` of the archive; none without an archive, a name the archive lacks, a read
// error or bytes that are no picture (decoded under the process's image allocation limit).
std::optional<QImage> resolvePicture(const std::shared_ptr<const dsl::DSLBundle>& bundle, const std::string& name);
// The whole article: one block per paragraph, pictures inline (each followed by a line break).
std::unique_ptr<QTextDocument> buildStructuredDocument(const std::vector<dict::DSLParagraph>& paragraphs,
                                                       const std::shared_ptr<const dsl::DSLBundle>& bundle,
                                                       const StructuredTextStyle& style);
// Several entries of one dictionary as one article (the duplicates collapsed into one result
// row), one after the other, a horizontal rule (an empty block of its own) between two entries.
using StructuredParts = std::vector<std::shared_ptr<const std::vector<dict::DSLParagraph>>>;
std::unique_ptr<QTextDocument> buildStructuredDocument(const StructuredParts& parts,
                                                       const std::shared_ptr<const dsl::DSLBundle>& bundle,
                                                       const StructuredTextStyle& style);
// A preformatted article (the preformatted layout), one part per entry: one block per reflowed
// line, wrapped parts starting at its hanging indent; a rule between two entries.
std::unique_ptr<QTextDocument> buildPreformattedDocument(
    const std::vector<std::vector<article::PreformattedParagraph>>& parts, const StructuredTextStyle& style);
// The text an entry shows in a layout that cannot draw its markup: an unavailable entry's
// reason, else the markup's plain text.
std::string fallbackText(const dict::EntryMarkup& markup);
// Starts the next line's block of `format` at the cursor: the document's own first block while
// `first` (then cleared), a new block after it.
void startLineBlock(QTextCursor& cursor, const QTextBlockFormat& format, bool& first);
inline constexpr double kEntrySeparatorSpacing = 10;  // above and below the rule, × zoom
inline constexpr double kEntrySeparatorOpacity = 0.3;  // of the text's colour, for the rule
// Appends the rule that parts two entries of one article: an empty block, `spacing` above and
// below, with a hairline across in the article's text colour `text`, faint.
void insertEntrySeparator(QTextCursor& cursor, double spacing, QColor text);

class ArticleAudioPlayback;

// The bytes of a sound named by a link: none without an archive, a name it lacks, or a read error.
std::optional<codec::Bytes> soundBytes(const std::shared_ptr<const dsl::DSLBundle>& bundle, const std::string& name);
// Plays the sound `name` of the archive through `audio`; a sound that cannot be found reaches it
// as missing data (which it reports). A link without a name plays nothing.
void playStructuredSound(ArticleAudioPlayback* audio, const std::shared_ptr<const dsl::DSLBundle>& bundle,
                         const std::string& name);

}  // namespace tarnwick::ui
