// The pinch-zoom hint names the zoom keys "(Ctrl++, Ctrl+-, Ctrl+0)". In every language, at every
// width its label may have, no line breaks inside a key ("Ctrl+" at a line's end, "+" at the
// next one's start); in a right-to-left language (Hebrew, Persian) each key still reads left to
// right, the keys follow one another from the right as the sentence does, and the parentheses
// stand around them, the opening one on the right. In the settings window in Hebrew the label is
// laid out right to left (screenshot).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextLayout>

#include <string>
#include <vector>

#include "settings/user_settings.h"
#include "settings_app_fixture.h"
#include "shell/host_language.h"
#include "ui/settings/settings_controls.h"

namespace tarnwick::app {
namespace {

constexpr std::string_view kZoomHint =
    "Pinch open or closed over an article to zoom it. Adjusts the same zoom as View ▸ Zoom (Ctrl++, Ctrl+-, Ctrl+0).";

struct Key {
  qsizetype start;
  qsizetype end;  // past its last character
};

// The zoom keys in `text`, in their order ("Ctrl++" and the others, "Strg++" in German), each
// with the invisible characters that may stand inside it.
std::vector<Key> zoomKeys(const QString& text) {
  static const QRegularExpression key(QStringLiteral("(Ctrl|Strg)\\+\u2060?[+\\-0]"));
  std::vector<Key> keys;
  for (auto it = key.globalMatch(text); it.hasNext();) {
    const auto match = it.next();
    keys.push_back({match.capturedStart(), match.capturedEnd()});
  }
  return keys;
}

// Checks `text` laid out `width` pixels wide in `direction`.
void expectKeysWhole(const QString& text, Qt::LayoutDirection direction, int width, const QFont& font) {
  SCOPED_TRACE(width);
  const auto keys = zoomKeys(text);
  ASSERT_EQ(keys.size(), 3u) << text.toStdString();
  const auto layout = tarnwick::testing::laidOutParagraph(text, direction, width, font);
  for (const Key& k : keys) {
    const int line = layout->lineForTextPosition(int(k.start)).lineNumber();
    EXPECT_EQ(layout->lineForTextPosition(int(k.end - 1)).lineNumber(), line)
        << "a line breaks inside " << text.mid(k.start, k.end - k.start).toStdString();
  }
  if (direction != Qt::RightToLeft) return;
  const auto x = tarnwick::testing::cursorXs(*layout);
  const auto sameLine = [&](qsizetype a, qsizetype b) {
    return layout->lineForTextPosition(int(a)).lineNumber() == layout->lineForTextPosition(int(b)).lineNumber();
  };
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const Key& k = keys[i];
    // "Ctrl" reads left to right: each letter's cursor right of the one before.
    for (qsizetype c = k.start + 1; c + 1 < k.start + 4; ++c) {
      EXPECT_LT(x[c], x[c + 1]) << "inside " << text.mid(k.start, k.end - k.start).toStdString();
    }
    // The keys follow one another from the right.
    if (i > 0 && sameLine(keys[i - 1].start, k.start)) {
      EXPECT_GT(x[keys[i - 1].start + 1], x[k.start + 1]) << "key " << i << " stands left of key " << i - 1;
    }
  }
  const qsizetype open = text.lastIndexOf(QLatin1Char('('), keys.front().start);
  const qsizetype close = text.indexOf(QLatin1Char(')'), keys.back().end);
  ASSERT_GE(open, 0);
  ASSERT_GE(close, 0);
  if (sameLine(open, keys.front().start)) {
    EXPECT_GT(x[open], x[keys.front().start + 1]) << "( right of the first key";
  }
  if (sameLine(close, keys.back().start)) {
    EXPECT_LT(x[close + 1], x[keys.back().start + 1]) << ") left of the last key";
  }
}

TEST(ZoomHintText, TheKeysStayWholeAndReadRightInEveryDirection) {
  for (const char* language : {"he", "fa", "en", "de", "fr", "fil"}) {
    SCOPED_TRACE(language);
    const QString text = ui::settings_panes::withWholeKeys(ui::settings_panes::settingsText(kZoomHint, language));
    const Qt::LayoutDirection direction = QLocale(QString::fromLatin1(language)).textDirection();
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * 0.9);  // the size of the settings' notes
    for (int width = 150; width <= 900; width += 3) expectKeysWhole(text, direction, width, font);
  }
}

class ZoomHintWindowTest : public SettingsAppTest {};

TEST_F(ZoomHintWindowTest, TheHebrewHintIsLaidOutRightToLeft) {
  delegate_->language().select(shell::HostLanguage::hebrew);
  ui::SettingsWindow& window = openSettings();
  ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window.layoutDirection() == Qt::RightToLeft; }));
  window.showPane(ui::SettingsPaneKey::appearance);
  const QString key = QString::fromUtf8(settings::UserSettings::pinchZoom.key().data(),
                                        int(settings::UserSettings::pinchZoom.key().size()));
  auto* toggle = window.findChild<ui::settings_panes::DescribedToggle*>();
  for (auto* candidate : window.findChildren<ui::settings_panes::DescribedToggle*>()) {
    if (candidate->toggle()->objectName() == key) toggle = candidate;
  }
  ASSERT_NE(toggle, nullptr);
  ASSERT_EQ(toggle->toggle()->objectName(), key);
  QLabel* hint = toggle->description();
  EXPECT_EQ(hint->text(), ui::settings_panes::withWholeKeys(ui::settings_panes::settingsText(kZoomHint, "he")));
  EXPECT_EQ(hint->layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(zoomKeys(hint->text()).size(), 3u);
  for (QWidget* w = hint; w; w = w->parentWidget()) {
    if (auto* page = qobject_cast<QScrollArea*>(w)) {
      page->ensureWidgetVisible(hint);
      break;
    }
  }
  QApplication::processEvents();
  expectKeysWhole(hint->text(), hint->layoutDirection(), hint->contentsRect().width(), hint->font());
  tarnwick::testing::saveScreenshot(window, "settings-zoom-hint-rtl");
  delegate_->language().select(shell::HostLanguage::english);
}

}  // namespace
}  // namespace tarnwick::app
