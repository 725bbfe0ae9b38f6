// Article views in a shown window, with the find model on the Qt executor and a task pool, and
// the helpers the view tests share: a link's place on screen and a click on it.
#pragma once

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>
#include <optional>
#include <string>

#include "article/structured_link.h"
#include "find/article_find_model.h"
#include "qt_test_support.h"
#include "runtime/task_pool.h"
#include "ui/article/article_view.h"
#include "ui/article/sound/article_audio_playback.h"
#include "ui/article/text/article_text_browser.h"
#include "ui/qt_executor.h"

namespace tarnwick::testing {

struct ViewHarness {
  explicit ViewHarness(std::size_t threads = 2) : pool(threads) {}
  ui::QtUiExecutor executor;
  runtime::TaskPool pool;
  find::ArticleFindModel findModel{executor};
  ui::ArticleAudioPlayback audio;

  ui::ArticleEnvironment environment() {
    return ui::ArticleEnvironment{&executor, &pool, &findModel, &audio, "en"};
  }
};

// Shows `view` in a window of its own and waits until it is exposed.
inline void showInWindow(QWidget& view, QSize size = {720, 560}) {
  view.resize(size);
  view.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
}

inline QPalette darkPalette() {
  QPalette p = QApplication::style()->standardPalette();
  p.setColor(QPalette::Window, QColor(0x20, 0x1e, 0x16));
  p.setColor(QPalette::Base, QColor(0x20, 0x1e, 0x16));
  p.setColor(QPalette::Text, QColor(0xe6, 0xe4, 0xdd));
  p.setColor(QPalette::WindowText, QColor(0xe6, 0xe4, 0xdd));
  p.setColor(QPalette::Highlight, QColor(0x4c, 0x9a, 0xff));
  return p;
}

// The document range of the first link whose href satisfies `match`.
template <class Match>
std::optional<std::pair<int, int>> findLink(const QTextDocument& document, Match match) {
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const auto fragment = it.fragment();
      if (fragment.isValid() && fragment.charFormat().isAnchor() && match(fragment.charFormat().anchorHref())) {
        return std::make_pair(fragment.position(), fragment.position() + fragment.length());
      }
    }
  }
  return std::nullopt;
}

inline std::optional<std::pair<int, int>> findCrossReference(const QTextDocument& document, const std::string& word) {
  return findLink(document, [&](const QString& href) {
    return article::parseStructuredLink(href.toStdString()) == article::StructuredLink(article::CrossReferenceLink{word});
  });
}

// The middle of a link's first character, in the browser's viewport.
inline QPoint linkPoint(ui::ArticleTextBrowser& browser, std::pair<int, int> range) {
  QTextCursor from(browser.document());
  from.setPosition(range.first);
  QTextCursor to(browser.document());
  to.setPosition(range.first + 1);
  const QRect a = browser.cursorRect(from);
  const QRect b = browser.cursorRect(to);
  return QPoint((a.left() + b.left()) / 2 + 1, a.center().y());
}

inline void clickLink(ui::ArticleTextBrowser& browser, std::pair<int, int> range,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  const QPoint at = linkPoint(browser, range);
  QTest::mouseMove(browser.viewport(), at);
  QTest::mouseClick(browser.viewport(), Qt::LeftButton, modifiers, at);
}

}  // namespace tarnwick::testing
