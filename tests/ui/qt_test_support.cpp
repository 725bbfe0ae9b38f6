#include "qt_test_support.h"

#include <QApplication>
#include <cstdlib>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <QTextDocument>
#include <QTextOption>
#include <QToolTip>
#include <QWebEngineScript>

#include "ui/article/html/article_web_page.h"
#include "ui/article/html/html_article_view.h"

namespace tarnwick::testing {

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

QString saveScreenshot(QWidget& widget, const QString& name) {
  QDir().mkpath(QStringLiteral(TARNWICK_SCREENSHOT_DIR));
  const QString path = QStringLiteral(TARNWICK_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
  // What the event loop would do before painting: lay out what changed (a text set just now).
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  widget.grab().save(path);
  return path;
}

std::unique_ptr<QTextLayout> laidOutParagraph(const QString& text, Qt::LayoutDirection direction, qreal width,
                                              const QFont& font) {
  auto layout = std::make_unique<QTextLayout>(text, font);
  QTextOption option;
  option.setTextDirection(direction);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->setTextOption(option);
  layout->beginLayout();
  for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
    line.setLineWidth(width > 0 ? width : 1e6);
  }
  layout->endLayout();
  return layout;
}

std::vector<qreal> cursorXs(const QTextLayout& layout) {
  std::vector<qreal> x;
  for (int i = 0; i < layout.text().size(); ++i) x.push_back(layout.lineForTextPosition(i).cursorToX(i));
  return x;
}

namespace {
QString plainTextOf(const QString& markup) {
  QTextDocument document;
  document.setHtml(markup);
  return document.toPlainText();
}
}  // namespace

QString shownText(const QLabel& label) {
  const QString text = label.text();
  const bool markup = label.textFormat() == Qt::RichText ||
                      (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
  return markup ? plainTextOf(text) : text;
}

QString shownToolTip(const QString& tip) { return Qt::mightBeRichText(tip) ? plainTextOf(tip) : tip; }

QString withoutIsolates(QString text) { return text.remove(QChar(0x2068)).remove(QChar(0x2069)); }

QLabel* showToolTip(QWidget& widget) {
  const QPoint centre = widget.rect().center();
  QHelpEvent event(QEvent::ToolTip, centre, widget.mapToGlobal(centre));
  QCoreApplication::sendEvent(&widget, &event);
  QLabel* shown = nullptr;
  waitFor([&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* label = qobject_cast<QLabel*>(top);
      if (label && label->objectName() == QStringLiteral("qtooltip_label") && label->isVisible() &&
          label->text() == widget.toolTip()) {
        shown = label;
      }
    }
    return shown != nullptr;
  });
  return shown;
}

QVariant evaluate(ui::HtmlArticleView& view, const QString& script) {
  bool done = false;
  QVariant value;
  view.page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& result) {
    value = result;
    done = true;
  });
  waitFor([&] { return done; });
  return value;
}

bool coloursNear(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace tarnwick::testing

void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
