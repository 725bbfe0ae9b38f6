#include "ui/article/article_view_factory.h"

#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include "dict/readable_text.h"

namespace tarnwick::ui {

ArticleView* makeArticleView(dict::EntryMarkup::Kind /*kind*/, QWidget* parent) { return new PlainArticleView(parent); }

PlainArticleView::PlainArticleView(QWidget* parent) : ArticleView(parent) {
  setObjectName("article.plain");
  text_ = new QTextBrowser(this);
  text_->setObjectName("article.plain.text");
  text_->setFrameShape(QFrame::NoFrame);
  text_->setOpenLinks(false);
  text_->viewport()->setAutoFillBackground(false);
  text_->setAutoFillBackground(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(text_);
  setFocusProxy(text_);
}

void PlainArticleView::showArticle(const ArticleInput& input) {
  const std::string text = input.entry ? dict::readableText(input.entry->markup) : std::string();
  text_->setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  paintPending_ = true;
  update();
  // The text is laid out in the browser's viewport: report the paint after it.
  QTimer::singleShot(0, this, [this] {
    if (std::exchange(paintPending_, false)) Q_EMIT painted();
  });
}

void PlainArticleView::setZoom(double factor) {
  zoom_ = factor;
  QFont f = font();
  f.setPointSizeF(13.0 * zoom_);
  text_->setFont(f);
}

QString PlainArticleView::plainText() const { return text_->toPlainText(); }

}  // namespace tarnwick::ui
