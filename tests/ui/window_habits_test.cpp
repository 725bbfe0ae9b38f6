// What every secondary window shares: a confirmation that removes something answers Return and
// Escape with Cancel (the removal only by its own button); Escape and Ctrl+W close a window from
// anywhere inside it; a window standing partly off the screen, or larger than it, is brought
// inside the screen's available area; a question is as wide as its title; a window opens centred
// over the reader.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "qt_test_support.h"
#include "ui/destructive_choice.h"
#include "ui/window_placement.h"

namespace tarnwick::ui {
namespace {

using tarnwick::testing::waitFor;

// Runs `answer` on the confirmation once it shows (polled from the event loop `exec` runs).
void answerWhenShown(const std::function<void(QMessageBox&)>& answer) {
  auto* poll = new QTimer(qApp);
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, answer] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      poll->stop();
      poll->deleteLater();
      answer(*box);
      return;
    }
  });
  poll->start();
}

TEST(WindowHabitsTest, ARemovalIsConfirmedOnlyByItsOwnButtonNeverByReturnOrEscape) {
  QWidget parent;
  parent.show();
  struct Case {
    const char* name;
    std::function<void(QMessageBox&)> answer;
    int chosen;
  };
  const Case cases[] = {
      {"Return", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }, -1},
      {"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, -1},
      {"Remove clicked",
       [](QMessageBox& box) {
         for (QAbstractButton* b : box.buttons()) {
           if (box.buttonRole(b) == QMessageBox::DestructiveRole) b->click();
         }
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString defaultText;
    answerWhenShown([&](QMessageBox& box) {
      defaultText = box.defaultButton() ? box.defaultButton()->text() : QString();
      c.answer(box);
    });
    EXPECT_EQ(chooseDestructiveAction(&parent, "Remove “Words”?", "It goes from the library.", {"Remove"}, "Avbryt"),
              c.chosen);
    EXPECT_EQ(defaultText, "Avbryt") << "Cancel, in the caller's words, is the default button";
  }
}

// The question is at least as wide as its title as the title bar shows it (the program's name
// after it) with the title bar's buttons beside: before, "Delete this group?" opened 216 px wide,
// its title cut to "Delete …" and its message wrapped every few words.
TEST(WindowHabitsTest, AQuestionIsWideEnoughForItsTitle) {
  QWidget parent;
  parent.show();
  for (const QString& title : {QStringLiteral("Delete this group?"), QStringLiteral("Remove “WordNet (r) 3.0 (2006)”?")}) {
    SCOPED_TRACE(title.toStdString());
    int width = 0;
    int needed = 0;
    answerWhenShown([&](QMessageBox& box) {
      width = box.width();
      needed = box.fontMetrics().horizontalAdvance(title + QStringLiteral(" \u2014 ") +
                                                  QGuiApplication::applicationDisplayName()) + 100;
      QTest::keyClick(&box, Qt::Key_Escape);
    });
    chooseDestructiveAction(&parent, title, "Its dictionaries stay in the library.", {"Delete"}, "Cancel");
    EXPECT_GE(width, needed);
  }
}

// A secondary window opens centred over the window it is opened from, the first time; later it
// opens where it was left.
TEST(WindowHabitsTest, AWindowOpensCentredOverTheReaderTheFirstTime) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget reader;
  reader.setGeometry(QRect(area.topLeft() + QPoint(200, 150), QSize(700, 500)));
  reader.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&reader));
  QWidget window;
  window.resize(300, 200);
  placeOver(window, &reader);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_LE((window.frameGeometry().center() - reader.frameGeometry().center()).manhattanLength(), 2)
      << window.frameGeometry().x() << "," << window.frameGeometry().y();
  window.hide();
  window.move(area.topLeft() + QPoint(10, 10));
  placeOver(window, &reader);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.pos(), area.topLeft() + QPoint(10, 10)) << "where it was left";
}

TEST(WindowHabitsTest, EscapeAndCtrlWCloseTheWindowFromInsideIt) {
  for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    SCOPED_TRACE(key.toString().toStdString());
    QWidget window;
    auto* edit = new QLineEdit(&window);
    (new QVBoxLayout(&window))->addWidget(edit);
    installCloseKeys(window);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitFor([&] { return window.isActiveWindow(); }));
    edit->setFocus();
    QTest::keySequence(edit, key);
    EXPECT_FALSE(window.isVisible());
  }
}

TEST(WindowHabitsTest, AWindowOffTheScreenOrLargerThanItIsBroughtInside) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    const char* name;
    QPoint at;
    QSize size;
  };
  for (const Case& c : {Case{"below", area.bottomLeft() + QPoint(50, -100), QSize(400, 300)},
                        Case{"right", area.topRight() + QPoint(-100, 40), QSize(400, 300)},
                        Case{"larger", area.topLeft() + QPoint(30, 30), area.size() + QSize(200, 200)}}) {
    SCOPED_TRACE(c.name);
    QWidget window;
    window.resize(c.size);
    window.move(c.at);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    keepInsideScreen(window);
    ASSERT_TRUE(waitFor([&] { return area.contains(window.frameGeometry()); }))
        << window.frameGeometry().x() << "," << window.frameGeometry().y() << " " << window.frameGeometry().width() << "x"
        << window.frameGeometry().height();
  }
}

}  // namespace
}  // namespace tarnwick::ui
