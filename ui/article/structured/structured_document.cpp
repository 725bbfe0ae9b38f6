#include "ui/article/structured/structured_document.h"

#include <QApplication>
#include <QBuffer>
#include <QFontDatabase>
#include <QImageReader>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextImageFormat>
#include <QUrl>

#include "formats/dsl/dsl_bundle.h"
#include "ui/article/sound/article_audio_playback.h"

namespace tarnwick::ui {

QTextCharFormat runFormat(const article::RunLook& look, const StructuredTextStyle& style) {
  QTextCharFormat format;
  QFont font = look.monospace ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
  font.setPointSizeF(article::kBaseTypeSize * style.zoom);
  font.setBold(look.bold);
  font.setItalic(look.italic);
  font.setUnderline(look.underline);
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

std::unique_ptr<QTextDocument> buildStructuredDocument(const std::vector<dict::DSLParagraph>& paragraphs,
                                                       const std::shared_ptr<const dsl::DSLBundle>& bundle,
                                                       const StructuredTextStyle& style) {
  auto document = std::make_unique<QTextDocument>();
  document->setUndoRedoEnabled(false);
  document->setDocumentMargin(0);
  QFont base = QApplication::font();
  base.setPointSizeF(article::kBaseTypeSize * style.zoom);
  document->setDefaultFont(base);
  QTextCursor cursor(document.get());
  QTextCharFormat placeholder;
  placeholder.setFont(base, QTextCharFormat::FontPropertiesAll);
  placeholder.setForeground(style.secondary);
  int pictures = 0;
  bool first = true;
  for (const auto& paragraph : paragraphs) {
    QTextBlockFormat block;
    const double indent = article::kIndentPerLevel * article::drawnIndent(paragraph);
    block.setLeftMargin(indent);
    block.setBottomMargin(article::kParagraphSpacing);
    block.setLineHeight(article::kLineSpacing, QTextBlockFormat::LineDistanceHeight);
    if (first) {
      cursor.setBlockFormat(block);
      first = false;
    } else {
      cursor.insertBlock(block);
    }
    for (const auto& run : paragraph.runs) {
      const auto look = article::runLook(run, style.dark, style.darkBackgroundHex);
      if (!look.picture) {
        cursor.insertText(QString::fromStdString(run.text), runFormat(look, style));
        continue;
      }
      const std::string& name = *run.imageReference;
      if (const auto image = resolvePicture(bundle, name)) {
        const QUrl url(QStringLiteral("tarnwick-picture:%1").arg(pictures++));
        document->addResource(QTextDocument::ImageResource, url, *image);
        const auto size = article::fittedPicture(image->width(), image->height());
        QTextImageFormat picture;
        picture.setName(url.toString());
        picture.setWidth(size.width);
        picture.setHeight(size.height);
        cursor.insertImage(picture);
        cursor.insertBlock(block);  // a picture ends its line
      } else {
        cursor.insertText(QString::fromStdString(article::unresolvedPictureText(name, style.language)), placeholder);
      }
    }
  }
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
