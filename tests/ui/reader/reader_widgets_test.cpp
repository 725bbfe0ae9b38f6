// The reader window's widgets on their own: every symbol draws ink in both palettes (an unknown
// name draws the magnifier), the mode picker's segments always carry their labels, the icon
// cache decodes a sidecar picture once off the UI thread, re-reads it when the file changes and
// refuses oversized or damaged pictures, and the width-fitting rule.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QThread>
#include <QToolButton>

#include <filesystem>
#include <fstream>

#include "qt_test_support.h"
#include "temp_dir.h"
#include "ui/reader/dictionary_icon_cache.h"
#include "ui/reader/reader_controls.h"
#include "ui/reader/reader_symbols.h"
#include "ui/reader/search_field.h"

namespace tarnwick::ui {
namespace {

namespace fs = std::filesystem;
using tarnwick::testing::waitFor;

int inkPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 40 ? 1 : 0;
  }
  return n;
}

TEST(ReaderSymbolsTest, EverySymbolDrawsInkInLightAndDarkPalettesAndUnknownNamesDrawTheMagnifier) {
  QPalette light;
  light.setColor(QPalette::ButtonText, Qt::black);
  QPalette dark;
  dark.setColor(QPalette::ButtonText, Qt::white);
  for (const QString& name : ReaderSymbols::names() + QStringList{"gear"}) {
    for (const QPalette& palette : {light, dark}) {
      const QImage image = ReaderSymbols::icon(name, palette).pixmap(QSize(24, 24)).toImage();
      EXPECT_GT(inkPixels(image), 10) << name.toStdString();
    }
  }
  EXPECT_EQ(ReaderSymbols::svg("gear", Qt::black), ReaderSymbols::svg("magnifyingglass", Qt::black));
}

TEST(ReaderSymbolsTest, ModePickerSegmentsAlwaysShowTheirLabels) {
  SearchModePicker picker;
  picker.setLabels("Headword", "Full text");
  picker.resize(260, 30);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(picker.segment(i)->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_FALSE(picker.segment(i)->text().isEmpty());
    EXPECT_FALSE(picker.segment(i)->icon().isNull());
  }
  EXPECT_EQ(picker.segment(1)->text(), "Full text");
  EXPECT_EQ(toolTipWithKey("Back", QKeySequence(Qt::ALT | Qt::Key_Left)), "Back (Alt+Left)");
}

class IconCacheTest : public ::testing::Test {
 protected:
  fs::path dictionary() const { return dir_ / "words.dsl.dz"; }
  void writePicture(const QColor& colour, int size, const char* format = "PNG") const {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString((dir_ / "words.png").string()), format));
  }
  QColor centre(const QPixmap& pixmap) const {
    const QImage image = pixmap.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
  }
  tarnwick::testing::TempDir dir_;
};

TEST_F(IconCacheTest, DecodesOnceOffTheUiThreadAndAgainWhenTheFileChanges) {
  DictionaryIconCache cache;
  const auto id = dict::Uuid::random();
  writePicture(Qt::red, 64);
  QSignalSpy ready(&cache, &DictionaryIconCache::iconReady);
  const QPixmap first = cache.icon(id, "Words", dictionary(), 16);
  EXPECT_EQ(first.size(), QSize(16, 16)) << "the badge stands in at once";
  ASSERT_TRUE(waitFor([&] { return ready.count() == 1; }));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(centre(cache.icon(id, "Words", dictionary(), 16)), QColor(Qt::red));
  EXPECT_EQ(cache.decodeCount(), 1) << "redraws use the cached picture";

  // A replaced file (other size and time) is decoded again on a later look.
  writePicture(Qt::blue, 48);
  fs::last_write_time(dir_ / "words.png", fs::file_time_type::clock::now() + std::chrono::seconds(5));
  ASSERT_TRUE(waitFor(
      [&] { return centre(cache.icon(id, "Words", dictionary(), 16)) == QColor(Qt::blue); },
      std::chrono::seconds(30)));
  EXPECT_EQ(cache.decodeCount(), 2);
}

TEST_F(IconCacheTest, OversizedDamagedAndHugePicturesGiveTheBadge) {
  // Too many bytes: never read.
  {
    std::ofstream out(dir_ / "words.png", std::ios::binary);
    out << std::string(static_cast<std::size_t>(DictionaryIconCache::kMaxFileBytes) + 1, 'x');
  }
  EXPECT_TRUE(DictionaryIconCache::decodeSidecar(dictionary(), 16).isNull());
  // Damaged.
  {
    std::ofstream out(dir_ / "words.png", std::ios::binary | std::ios::trunc);
    out << "\x89PNG\r\n\x1a\n damaged";
  }
  EXPECT_TRUE(DictionaryIconCache::decodeSidecar(dictionary(), 16).isNull());
  // More pixels than the cap (a small file declaring a huge picture).
  writePicture(Qt::green, 8);
  {
    std::fstream png(dir_ / "words.png", std::ios::binary | std::ios::in | std::ios::out);
    png.seekp(16);  // IHDR width and height
    const char huge[8] = {0, 1, 0, 0, 0, 1, 0, 0};  // 65536 x 65536
    png.write(huge, 8);
  }
  EXPECT_TRUE(DictionaryIconCache::decodeSidecar(dictionary(), 16).isNull());
  // A good one is scaled into the icon size.
  writePicture(Qt::green, 300);
  const QImage good = DictionaryIconCache::decodeSidecar(dictionary(), 32);
  EXPECT_EQ(good.size(), QSize(32, 32));
  EXPECT_FALSE(DictionaryIconCache::badge(dict::Uuid::random(), "Words", 16).isNull());
}

TEST(FitWidthsTest, ShrinksInProportionToSlackAndNeverBelowTheMinimum) {
  struct Case {
    std::vector<WidthMetric> metrics;
    double available;
    std::vector<double> expected;
  };
  for (const Case& c : {Case{{{100, 40}, {50, 50}}, 120, {70, 50}}, Case{{{30, 30}, {30, 30}}, 40, {30, 30}},
                        Case{{{30, 10}, {20, 10}}, 60, {30, 20}}, Case{{}, 10, {}}}) {
    EXPECT_EQ(fitWidths(c.metrics, c.available), c.expected);
  }
}

}  // namespace
}  // namespace tarnwick::ui
