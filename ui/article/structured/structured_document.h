// The Qt text of a structured (DSL) article, shared by the structured views: the character
// format of a run, a picture from the DSL resource archive, and the whole article as one
// document.
#pragma once

#include <QImage>
#include <QString>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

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
// Appends the rule that parts two entries of one article: an empty block, `spacing` above and
// below, with a hairline across.
void insertEntrySeparator(QTextCursor& cursor, double spacing);

class ArticleAudioPlayback;

// The bytes of a sound named by a link: none without an archive, a name it lacks, or a read error.
std::optional<codec::Bytes> soundBytes(const std::shared_ptr<const dsl::DSLBundle>& bundle, const std::string& name);
// Plays the sound `name` of the archive through `audio`; a sound that cannot be found reaches it
// as missing data (which it reports). A link without a name plays nothing.
void playStructuredSound(ArticleAudioPlayback* audio, const std::shared_ptr<const dsl::DSLBundle>& bundle,
                         const std::string& name);

}  // namespace tarnwick::ui
