#include "ui/article/structured/structured_document.h"

#include <QApplication>
#include <QBuffer>
#include <QFontMetricsF>
#include <QTextOption>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextImageFormat>
#include <QTextLayout>
#include <QUrl>

#include "formats/dsl/dsl_bundle.h"
#include "runtime/log.h"
#include "ui/article/sound/article_audio_playback.h"
#include "ui/article/structured/fixed_width_font.h"

namespace tarnwick::ui {

namespace {

// Fixed-width letters look larger than proportional ones of the same size: the preformatted
// layout sets them a little smaller, as browsers do for <pre>.
constexpr double kPreformattedScale = 0.85;

constexpr int kTabColumns = 8;  // the preformatted layout's tab stops

}  // namespace

QFont structuredFont(const StructuredTextStyle& style, bool fixed) {
  const bool preformatted = style.layout == StructuredLayout::preformatted;
  QFont font = fixed || preformatted ? fixedWidthFont() : QApplication::font();
  font.setPointSizeF(article::kBaseTypeSize * style.zoom * (preformatted ? kPreformattedScale : 1));
  return font;
}

QTextCharFormat runFormat(const article::RunLook& look, const StructuredTextStyle& style) {
  QTextCharFormat format;
  QFont font = structuredFont(style, look.monospace);
  font.setBold(look.bold);
  font.setItalic(look.italic);
  const bool underlinedLink =
      style.layout == StructuredLayout::paragraphs && look.link == article::RunLook::Link::crossReference;
  font.setUnderline(look.underline || underlinedLink);
  format.setFont(font, QTextCharFormat::FontPropertiesAll);
  QColor color = style.text;
  if (look.colorHex) color = QColor(QString::fromStdString("#" + *look.colorHex));
  if (look.link != article::RunLook::Link::none) {
    format.setAnchor(true);
    format.setAnchorHref(QString::fromStdString(look.href));
    color = style.link;
  }
  format.setForeground(color);
  return format;
}

std::optional<QImage> resolvePicture(const std::shared_ptr<const dsl::DSLBundle>& bundle, const std::string& name) {
  if (!bundle) return std::nullopt;
  std::optional<codec::Bytes> bytes;
  try {
    bytes = bundle->bytesForName(name);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!bytes) return std::nullopt;
  QByteArray data(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  return image;
}

void BoundedLineRuns::flush() {
  if (rest_.isEmpty()) return;
  cursor_.insertText(rest_, plain_);
  rest_.clear();
}

void BoundedLineRuns::continueLine() {
  flush();
  QTextBlockFormat format = cursor_.blockFormat();
  QTextBlockFormat joined = format;
  joined.setBottomMargin(0);
  cursor_.setBlockFormat(joined);
  cursor_.block().layout()->setCacheEnabled(true);
  format.setTopMargin(0);
  format.setTextIndent(0);
  cursor_.insertBlock(format, plain_);
  kept_ = 0;
}

void BoundedLineRuns::end() {
  flush();
  if (bounded_) {
    // Qt drops a block's shaped glyphs once it is laid out, and showing the document (the
    // cursor's place, the scroll bar's width) lays the line out and shapes it again: a line this
    // long keeps its glyphs, so it is shaped once.
    cursor_.block().layout()->setCacheEnabled(true);
  }
  styled_ = 0;
  kept_ = 0;
  bounded_ = false;
}

void logBoundedLines(std::size_t lines) {
  if (lines == 0) return;
  static const runtime::Logger log("org.tarnwick.ui", "article-text");
  log.notice("{} line(s) of more than {} styled runs: the runs after the first {} drawn in plain text", lines,
             kMostStyledRunsOnALine, kMostStyledRunsOnALine);
}

namespace {

constexpr double kRowSpacing = 6;      // between paragraph rows
constexpr double kPictureSpacing = 4;  // between a paragraph's text and its pictures

}  // namespace

std::unique_ptr<QTextDocument> emptyArticleDocument(const StructuredTextStyle& style) {
  auto document = std::make_unique<QTextDocument>();
  document->setUndoRedoEnabled(false);
  document->setDocumentMargin(0);
  document->setDefaultFont(structuredFont(style, false));
  return document;
}

namespace {

// The picture at its drawn size with 4 px rounded corners.
QImage roundedPicture(const QImage& image, article::PictureSize size) {
  QImage out(QSize(static_cast<int>(size.width), static_cast<int>(size.height)), QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath path;
  path.addRoundedRect(QRectF(0, 0, size.width, size.height), 4, 4);
  painter.setClipPath(path);
  painter.drawImage(QRectF(0, 0, size.width, size.height), image);
  return out;
}

}  // namespace

std::unique_ptr<QTextDocument> buildStructuredDocument(const std::vector<dict::DSLParagraph>& paragraphs,
                                                       const std::shared_ptr<const dsl::DSLBundle>& bundle,
                                                       const StructuredTextStyle& style) {
  // The one part is viewed, not copied.
  const auto part = std::shared_ptr<const std::vector<dict::DSLParagraph>>(std::shared_ptr<void>(), &paragraphs);
  return buildStructuredDocument(StructuredParts{part}, bundle, style);
}

std::string fallbackText(const dict::EntryMarkup& markup) {
  const auto* unavailable = std::get_if<dict::EntryMarkup::Unavailable>(&markup.body());
  return unavailable ? unavailable->reason : markup.plainText();
}

void startLineBlock(QTextCursor& cursor, const QTextBlockFormat& format, bool& first) {
  if (first) {
    cursor.setBlockFormat(format);
    first = false;
  } else {
    cursor.insertBlock(format, QTextCharFormat());
  }
}

void insertEntrySeparator(QTextCursor& cursor, double spacing, QColor text) {
  QTextBlockFormat rule;
  rule.setTopMargin(spacing);
  rule.setBottomMargin(spacing);
  rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
  // Qt draws the rule in the background brush's colour (filling nothing else), else in the
  // palette's Dark, which on the dark palette is darker than the dark page: the text's colour,
  // faint, shows on every page.
  text.setAlphaF(kEntrySeparatorOpacity);
  rule.setBackground(text);
  cursor.insertBlock(rule, QTextCharFormat());
}

std::unique_ptr<QTextDocument> buildStructuredDocument(const StructuredParts& parts,
                                                       const std::shared_ptr<const dsl::DSLBundle>& bundle,
                                                       const StructuredTextStyle& style) {
  auto document = emptyArticleDocument(style);
  const QFont base = document->defaultFont();
  ArticleBuildCursor edit(document.get());
  QTextCursor& cursor = *edit;
  const bool rows = style.layout == StructuredLayout::paragraphs;
  QTextCharFormat placeholder;
  QFont caption = base;
  if (rows) caption.setPointSizeF(base.pointSizeF() * 0.85);
  placeholder.setFont(caption, QTextCharFormat::FontPropertiesAll);
  placeholder.setForeground(rows ? style.placeholder : style.secondary);
  int pictures = 0;
  bool first = true;
  BoundedLineRuns line(cursor, runFormat(article::RunLook{}, style));
  const auto startBlock = [&](const QTextBlockFormat& format) {
    if (first) {
      cursor.setBlockFormat(format);
      cursor.setBlockCharFormat(QTextCharFormat());
      first = false;
    } else {
      cursor.insertBlock(format);
    }
  };
  // Inserts the picture (or its placeholder) at the cursor.
  const auto insertPicture = [&](const std::string& name) {
    const auto image = resolvePicture(bundle, name);
    if (!image) {
      line.add(QString::fromStdString(article::unresolvedPictureText(name, style.language)),
               [&] { return placeholder; });
      return false;
    }
    line.end();
    const auto size = article::fittedPicture(image->width(), image->height());
    const QUrl url(QStringLiteral("tarnwick-picture:%1").arg(pictures++));
    document->addResource(QTextDocument::ImageResource, url, rows ? roundedPicture(*image, size) : *image);
    QTextImageFormat picture;
    picture.setName(url.toString());
    picture.setWidth(size.width);
    picture.setHeight(size.height);
    cursor.insertImage(picture);
    return true;
  };
  const auto addParagraph = [&](const dict::DSLParagraph& paragraph) {
    QTextBlockFormat block;
    block.setLeftMargin(article::kIndentPerLevel * article::drawnIndent(paragraph));
    if (rows) {
      block.setBottomMargin(kRowSpacing);
    } else {
      block.setBottomMargin(article::kParagraphSpacing);
      block.setLineHeight(article::kLineSpacing, QTextBlockFormat::LineDistanceHeight);
    }
    startBlock(block);
    for (const auto& run : paragraph.runs) {
      const auto look = article::runLook(run, style.dark, style.darkBackgroundHex);
      if (!look.picture) {
        line.add(QString::fromStdString(run.text), [&] { return runFormat(look, style); },
                 look.link != article::RunLook::Link::none);
      } else if (!rows && insertPicture(*run.imageReference)) {
        cursor.insertBlock(block);  // a picture ends its line
      }
    }
    line.end();
    if (!rows) return;
    // Paragraph rows: the pictures follow the text, one row each, 4 px apart; 6 px after the last.
    const auto names = article::pictureNames(paragraph);
    for (std::size_t i = 0; i < names.size(); ++i) {
      QTextBlockFormat tight = cursor.blockFormat();
      tight.setBottomMargin(kPictureSpacing);
      cursor.setBlockFormat(tight);
      startBlock(block);
      insertPicture(names[i]);
      line.end();
    }
  };
  for (const auto& part : parts) {
    if (!part || part->empty()) continue;
    // The next paragraph's block follows the rule (startBlock inserts one once `first` is off).
    if (!first) insertEntrySeparator(cursor, kEntrySeparatorSpacing * style.zoom, style.text);
    for (const auto& paragraph : *part) addParagraph(paragraph);
  }
  logBoundedLines(line.boundedLines());
  return document;
}

std::unique_ptr<QTextDocument> buildPreformattedDocument(
    const std::vector<std::vector<article::PreformattedParagraph>>& parts, const StructuredTextStyle& style) {
  auto document = emptyArticleDocument(style);
  const double space = QFontMetricsF(document->defaultFont()).horizontalAdvance(QLatin1Char(' '));
  QTextOption option = document->defaultTextOption();
  option.setTabStopDistance(space * kTabColumns);
  document->setDefaultTextOption(option);
  ArticleBuildCursor edit(document.get());
  QTextCursor& cursor = *edit;
  bool first = true;
  BoundedLineRuns line(cursor, runFormat(article::RunLook{}, style));
  for (const auto& paragraphs : parts) {
    if (paragraphs.empty()) continue;
    if (!first) insertEntrySeparator(cursor, kEntrySeparatorSpacing * style.zoom, style.text);
    for (const auto& paragraph : paragraphs) {
      // The first line starts at the margin (its own blanks indent it); a line too long for the
      // view wraps at the paragraph's hanging indent.
      QTextBlockFormat block;
      block.setLeftMargin(space * paragraph.hangingColumns);
      block.setTextIndent(-space * paragraph.hangingColumns);
      startLineBlock(cursor, block, first);
      for (const auto& run : paragraph.line.runs) {
        const auto look = article::runLook(run, style.dark, style.darkBackgroundHex);
        line.add(QString::fromStdString(run.text), [&] { return runFormat(look, style); },
                 look.link != article::RunLook::Link::none);
      }
      line.end();
    }
  }
  logBoundedLines(line.boundedLines());
  return document;
}

// The sound of a link from the article's archive: none without an archive, a name it lacks, or
// a read error.
std::optional<codec::Bytes> soundBytes(const std::shared_ptr<const dsl::DSLBundle>& bundle, const std::string& name) {
  if (!bundle || name.empty()) return std::nullopt;
  try {
    return bundle->bytesForName(name);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void playStructuredSound(ArticleAudioPlayback* audio, const std::shared_ptr<const dsl::DSLBundle>& bundle,
                         const std::string& name) {
  if (!audio || name.empty()) return;
  const auto bytes = soundBytes(bundle, name);
  if (bytes) {
    audio->play(std::span<const std::uint8_t>(bytes->data(), bytes->size()));
  } else {
    audio->play(std::nullopt);
  }
}

}  // namespace tarnwick::ui
