// Dictionary pictures in the reader window: a ZIM archive written by zimwriterfs with a 48 × 48
// illustration, beside Debian's dictionaries, shows that illustration on its ribbon chip, its
// result group and its row of the library pane; the others show their badges. Over a picture
// the tooltip is the dictionary's title, over a badge "title · format", both as plain text (the
// ZIM's title, its file's name, looks like markup). Screenshots light, dark and right to left.
#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QTabWidget>
#include <QToolTip>
#include <QTreeWidget>

#include "app/appearance.h"
#include "app/auxiliary_windows.h"
#include "files.h"
#include "reader_library.h"
#include "ui/chrome/controls_bar.h"
#include "ui/chrome/dictionary_ribbon.h"
#include "ui/foreign_text.h"
#include "ui/reader/dictionary_icon_label.h"
#include "ui/settings/settings_window.h"
#include "installed.h"

namespace tarnwick::app {
namespace {

using testing::coloursNear;
using testing::saveScreenshot;
using testing::shownToolTip;

const QColor kIllustration(210, 40, 150);
// A ZIM dictionary is titled by its file's name; this one looks like markup.
constexpr const char* kZimTitle = "Tiny <b>wiki";

class ReaderIconsTest : public ReaderLibraryTest {
 protected:
  static void SetUpTestSuite() {
    ReaderLibraryTest::SetUpTestSuite();
    if (!tarnwick::testing::haveTool("zimwriterfs")) return;
    zimFolder_ = new tarnwick::testing::TempDir();
    const fs::path html = *zimFolder_ / "html";
    fs::create_directories(html);
    QImage illustration(48, 48, QImage::Format_ARGB32);
    illustration.fill(kIllustration);
    ASSERT_TRUE(illustration.save(QString::fromStdString((html / "icon.png").string()), "PNG"));
    tarnwick::testing::writeText(html / "index.html", "<html><head><title>Tiny wiki</title></head><body>"
                                                      "<a href=\"house.html\">house</a></body></html>");
    tarnwick::testing::writeText(html / "house.html", "<html><head><title>house</title></head><body>"
                                                      "<p>A building to live in.</p></body></html>");
    const auto made = tarnwick::testing::runTool({"zimwriterfs", "-w", "index.html", "-I", "icon.png", "-l", "eng",
                                                  "-t", "Tiny wiki", "-d", "icons", "-c", "Tarnwick tests", "-p",
                                                  "Tarnwick tests", "-n", "tiny-wiki", "-j", html.string(),
                                                  zimFile().string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
  }
  static void TearDownTestSuite() {
    delete zimFolder_;
    zimFolder_ = nullptr;
  }

  void SetUp() override {
    ReaderLibraryTest::SetUp();
    if (IsSkipped()) return;
    if (!zimFolder_) TARNWICK_SKIP_OUTSIDE_CI("zimwriterfs (zim-tools) is not installed");
    const auto added = tarnwick::testing::runTool(
        {DICTPROBE_BINARY, "library", "--data", data_.string(), "add", zimFile().string()});
    ASSERT_EQ(added.exitCode, 0) << added.output;
  }

  static fs::path zimFile() { return *zimFolder_ / (std::string(kZimTitle) + ".zim"); }

  static std::optional<library::ManagedDictionary> zimOf(ui::ReaderRootView& view) {
    for (const auto& d : *view.viewModel()->published().loadedSources.get()) {
      if (d.format() == dict::DictionaryFormat::zim) return d;
    }
    return std::nullopt;
  }

  static QWidget* chipOf(ui::ReaderRootView& view, const dict::Uuid& id) {
    for (QWidget* chip : view.controlsBar()->ribbon()->chips()) {
      if (chip->property("dictionaryID").toString().toStdString() == id.toString()) return chip;
    }
    return nullptr;
  }

  // The tooltip the chip shows with the pointer over its picture.
  static QString chipPictureToolTip(QWidget& chip) {
    const QPoint at(ui::chrome::DictionaryRibbon::kHPadding + ui::chrome::DictionaryRibbon::kIconSize / 2,
                    chip.height() / 2);
    QHelpEvent help(QEvent::ToolTip, at, chip.mapToGlobal(at));
    QApplication::sendEvent(&chip, &help);
    return QToolTip::isVisible() ? shownToolTip(QToolTip::text()) : QString();
  }

  static inline tarnwick::testing::TempDir* zimFolder_ = nullptr;
};

TEST_F(ReaderIconsTest, TheZimIllustrationShowsOnItsChipResultGroupAndLibraryRowWithItsTitleAsTooltip) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  const auto zim = zimOf(*view);
  ASSERT_TRUE(zim) << "the ZIM archive is in the library";
  EXPECT_EQ(zim->title(), kZimTitle);

  // The ribbon chip: the illustration where the badge was, once decoded off the UI thread.
  // (The ribbon lays out a changed library once per event-loop turn: its chips are waited for.)
  QWidget* chip = nullptr;
  ASSERT_TRUE(waitFor([&] { return (chip = chipOf(*view, zim->id())) != nullptr; })) << "the archive has its chip";
  const QPoint iconCentre(ui::chrome::DictionaryRibbon::kHPadding + ui::chrome::DictionaryRibbon::kIconSize / 2,
                          chip->height() / 2);
  ASSERT_TRUE(waitFor([&] { return coloursNear(chip->grab().toImage().pixelColor(iconCentre), kIllustration); }))
      << chip->grab().toImage().pixelColor(iconCentre).name().toStdString();
  // The title alone, shown as every title is.
  EXPECT_EQ(chipPictureToolTip(*chip), ui::visibleForeignText(QString::fromUtf8(kZimTitle)));
  // A dictionary without a picture: its badge, "title · format".
  const auto& sources = *view->viewModel()->published().loadedSources.get();
  const auto gcide = std::find_if(sources.begin(), sources.end(), [](const library::ManagedDictionary& d) {
    return d.title().find("Collaborative") != std::string::npos;
  });
  ASSERT_NE(gcide, sources.end());
  QWidget* gcideChip = nullptr;
  ASSERT_TRUE(waitFor([&] { return (gcideChip = chipOf(*view, gcide->id())) != nullptr; }));
  EXPECT_EQ(chipPictureToolTip(*gcideChip).toStdString(), "\u2068" + gcide->title() + "\u2069 \u00b7 DictD");

  // The result group of the ZIM archive.
  submit(*view, "house");
  ASSERT_TRUE(showsResultsFor(*view, "house"));
  QTreeWidgetItem* section = nullptr;
  for (int i = 0; i < view->resultList()->topLevelItemCount(); ++i) {
    if (view->resultList()->topLevelItem(i)->text(0) == ui::isolated(QString::fromUtf8(kZimTitle))) section = view->resultList()->topLevelItem(i);
  }
  ASSERT_NE(section, nullptr) << "the archive's article \"house\" is found";
  const QImage groupIcon = section->icon(0).pixmap(QSize(14, 14)).toImage();
  EXPECT_TRUE(coloursNear(groupIcon.pixelColor(groupIcon.width() / 2, groupIcon.height() / 2), kIllustration));
  EXPECT_EQ(shownToolTip(section->toolTip(0)), ui::visibleForeignText(QString::fromUtf8(kZimTitle)));
  saveScreenshot(delegate->readerWindow(), "reader-icons-light");
  delegate->appearance().select(HostTheme::dark);
  QTest::qWait(0);
  saveScreenshot(delegate->readerWindow(), "reader-icons-dark");
  delegate->appearance().select(HostTheme::light);

  // The row of the library pane (Edit › Preferences… › Library).
  auto* settings = static_cast<ui::SettingsWindow*>(delegate->windows().open("settings"));
  ASSERT_NE(settings, nullptr);
  settings->tabs()->setCurrentIndex(settings->tabs()->indexOf(settings->findChild<QWidget*>("dictionary.library")));
  ui::DictionaryIconLabel* row = nullptr;
  ASSERT_TRUE(waitFor([&] {
    for (auto* label : settings->findChildren<ui::DictionaryIconLabel*>()) {
      if (shownToolTip(label->toolTip()) == ui::visibleForeignText(QString::fromUtf8(kZimTitle))) row = label;
    }
    return row != nullptr;
  }));
  const QImage rowIcon = row->pixmap().toImage();
  EXPECT_TRUE(coloursNear(rowIcon.pixelColor(rowIcon.width() / 2, rowIcon.height() / 2), kIllustration));
  saveScreenshot(*settings, "library-icons-light");
  settings->close();
  quit(delegate);

  // Right to left: the chip's picture stands at its leading (right) edge.
  delegate = start("he");
  view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  chip = nullptr;
  ASSERT_TRUE(waitFor([&] { return (chip = chipOf(*view, zim->id())) != nullptr; }));
  const QPoint rtlCentre(chip->width() - ui::chrome::DictionaryRibbon::kHPadding - ui::chrome::DictionaryRibbon::kIconSize / 2,
                         chip->height() / 2);
  ASSERT_TRUE(waitFor([&] { return coloursNear(chip->grab().toImage().pixelColor(rtlCentre), kIllustration); }));
  submit(*view, "house");
  ASSERT_TRUE(showsResultsFor(*view, "house"));
  saveScreenshot(delegate->readerWindow(), "reader-icons-rtl");
}

}  // namespace
}  // namespace tarnwick::app
