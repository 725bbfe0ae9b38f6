// The reader window's widgets on their own: every symbol draws ink in both palettes (an unknown
// name draws the magnifier), the mode picker's labels give way to symbols and tooltips below
// their width, the icon cache decodes a sidecar picture once off the UI thread, re-reads it when the file changes and
// refuses oversized or damaged pictures, reads a dictionary's own icon off the UI thread under
// the same caps (a sidecar picture wins), the width-fitting rule, and how the line under the
// results names the dictionaries a search could not search.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QTextDocument>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QThread>
#include <QToolButton>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "qt_test_support.h"
#include "temp_dir.h"
#include "ui/reader/dictionary_icon_cache.h"
#include "ui/foreign_text.h"
#include "ui/reader/reader_controls.h"
#include "ui/reader/reader_notices.h"
#include "ui/reader/reader_symbols.h"
#include "ui/reader/search_field.h"
#include "ui/reader/search_mode_picker.h"
#include "ui/reduce_motion.h"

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

TEST(ReaderSymbolsTest, ModePickerLabelsGiveWayToSymbolsAndTooltipsBelowTheirWidth) {
  // With reduced motion the labels switch at once (the animation is the window test's).
  setReduceMotion(true);
  SearchModePicker picker;
  picker.setLabels("Headword", "Full text");
  // Just wide enough: (width - 4) / 2 equals the widest segment's natural width.
  const int fitting = static_cast<int>(std::ceil(2 * picker.contentWidth() + 4));
  picker.resize(fitting, 30);
  picker.show();
  EXPECT_TRUE(picker.showsLabels());
  EXPECT_EQ(picker.labelProgress(), 1.0) << "the first layout never animates";
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(picker.segment(i)->toolTip().isEmpty());
    EXPECT_FALSE(picker.segment(i)->icon().isNull());
  }
  // Narrower: symbols alone, the titles as tooltips.
  picker.resize(fitting - 2, 30);
  EXPECT_FALSE(picker.showsLabels());
  EXPECT_EQ(picker.labelProgress(), 0.0);
  EXPECT_FALSE(picker.isAnimating());
  EXPECT_EQ(picker.segment(0)->toolTip(), "Headword");
  EXPECT_EQ(picker.segment(1)->toolTip(), "Full text");
  EXPECT_EQ(picker.segment(1)->accessibleName(), "Full text");
  // Longer titles (another language) need more room.
  picker.resize(fitting, 30);
  EXPECT_TRUE(picker.showsLabels());
  picker.setLabels("Stichwort", "Volltextsuche in Artikeln");
  EXPECT_FALSE(picker.showsLabels());
  EXPECT_EQ(toolTipWithKey("Back", QKeySequence(Qt::ALT | Qt::Key_Left)), "Back (Alt+Left)");
  for (const auto& [title, word] : std::initializer_list<std::pair<QString, QString>>{
           {"&Edit", "Edit"}, {"ע&זרה", "עזרה"}, {"編集(&E)", "編集"}, {"Tom && &Jerry", "Tom & Jerry"}, {"Plain", "Plain"}}) {
    EXPECT_EQ(withoutMnemonic(title), word) << title.toStdString();
  }
  setReduceMotion(false);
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

// Pictures of few colours (a 1-bit or 8-bit palette) keep their colours when scaled down, with
// the edges smoothed (a 1-bit picture was scaled as black and white).
TEST_F(IconCacheTest, APalettePictureKeepsItsColoursWhenScaled) {
  for (const QImage::Format format : {QImage::Format_Mono, QImage::Format_Indexed8}) {
    QImage picture(64, 64, format);
    picture.setColorTable({qRgb(200, 30, 30), qRgb(30, 30, 200)});
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) picture.setPixel(x, y, x < 30 ? 0 : 1);
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    const QImage icon = DictionaryIconCache::decodePicture(buffer.data(), 16);
    ASSERT_EQ(icon.size(), QSize(16, 16)) << format;
    EXPECT_EQ(icon.pixelColor(2, 8).rgb(), qRgb(200, 30, 30)) << format;
    EXPECT_EQ(icon.pixelColor(13, 8).rgb(), qRgb(30, 30, 200)) << format;
    // At the seam the two colours blend.
    const QColor seam = icon.pixelColor(7, 8);  // columns 28…31: half and half
    EXPECT_TRUE(seam.red() > 30 && seam.red() < 200 && seam.blue() > 30 && seam.blue() < 200)
        << format << ": " << seam.name().toStdString();
  }
}

// A dictionary whose own icon is whatever the test gives it (an Apple bundle's or a ZIM
// illustration in the program), recording the thread that read it; a null icon throws, as a
// damaged archive may.
class IconSource final : public dict::DictionarySource {
 public:
  explicit IconSource(std::optional<QByteArray> icon) : icon_(std::move(icon)) {}
  dict::DictionaryFormat format() const override { return dict::DictionaryFormat::zim; }
  std::string title() const override { return "<b>Wiki</b> & co"; }
  std::optional<dict::LanguagePair> languagePair() const override { return std::nullopt; }
  std::size_t headwordCount() const override { return 1; }
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view) const override { return {}; }
  std::vector<std::string> prefixMatching(std::string_view, int) const override { return {}; }
  std::optional<std::vector<std::uint8_t>> embeddedIconData() const override {
    readOn = QThread::currentThread();
    if (!icon_) throw std::runtime_error("damaged cluster");
    return std::vector<std::uint8_t>(icon_->begin(), icon_->end());
  }
  mutable std::atomic<QThread*> readOn{nullptr};

 private:
  std::optional<QByteArray> icon_;
};

QByteArray pictureBytes(const QColor& colour, int size, const char* format = "PNG") {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

TEST_F(IconCacheTest, AnEmbeddedIconIsReadOffTheUiThreadCappedAndGivesWayToASidecarPicture) {
  DictionaryIconCache cache;
  struct Case {
    std::string name;
    std::optional<QByteArray> icon;
    bool picture;
  };
  QByteArray huge = pictureBytes(Qt::green, 8);
  huge.replace(16, 8, QByteArray("\0\1\0\0\0\1\0\0", 8));  // IHDR: 65536 × 65536
  const std::vector<Case> cases{
      {"a PNG", pictureBytes(QColor(200, 30, 150), 48), true},
      {"an ICO", pictureBytes(QColor(200, 30, 150), 32, "ICO"), true},
      {"damaged bytes", QByteArray("\x89PNG\r\n\x1a\n damaged"), false},
      {"over the byte cap", QByteArray(static_cast<qsizetype>(DictionaryIconCache::kMaxFileBytes) + 1, 'x'), false},
      {"a huge picture declared", huge, false},
      {"a throwing dictionary", std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto source = std::make_shared<IconSource>(c.icon);
    const library::ManagedDictionary dictionary(dict::Uuid::random(), std::nullopt, source, std::nullopt, true, false,
                                                false, false, true);
    QSignalSpy ready(&cache, &DictionaryIconCache::iconReady);
    cache.icon(dictionary, 16);
    ASSERT_TRUE(waitFor([&] { return ready.count() == 1; })) << c.name;
    EXPECT_NE(source->readOn.load(), QApplication::instance()->thread()) << c.name;
    const QColor shown = centre(cache.icon(dictionary, 16));
    if (c.picture) {
      EXPECT_EQ(shown, QColor(200, 30, 150)) << c.name;
      EXPECT_EQ(cache.toolTip(dictionary, 16, 1.0, "en").toStdString(), "\u2068<b>Wiki</b> & co\u2069") << c.name;
    } else {
      EXPECT_NE(shown, QColor(200, 30, 150)) << c.name;
      EXPECT_EQ(cache.toolTip(dictionary, 16, 1.0, "en").toStdString(), "\u2068<b>Wiki</b> & co\u2069 \u00b7 ZIM") << c.name;
    }
  }
  // A sidecar picture beside the dictionary wins over its own icon.
  writePicture(Qt::red, 64);
  const library::ManagedDictionary both(dict::Uuid::random(), dictionary(),
                                        std::make_shared<IconSource>(pictureBytes(Qt::blue, 32)), std::nullopt, true,
                                        false, false, false, true);
  QSignalSpy ready(&cache, &DictionaryIconCache::iconReady);
  cache.icon(both, 16);
  ASSERT_TRUE(waitFor([&] { return ready.count() == 1; }));
  EXPECT_EQ(centre(cache.icon(both, 16)), QColor(Qt::red));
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

// However many dictionaries a search could not search and however long their titles, the line
// naming them stays a few lines high; the tooltip then holds every title whole, as plain text.
TEST(NamedTitlesTest, AFewTitlesAreNamedEachShortenedTheTooltipHoldsThemAll) {
  const QFont font = QApplication::font();
  const int widest = 20 * QFontMetrics(font).averageCharWidth();
  const QString hostile = QStringLiteral("<img src=/dev/zero>\u202e") + QString(10000, QLatin1Char('x'));
  QStringList seven;
  for (int i = 1; i <= 7; ++i) seven << QStringLiteral("Dictionary %1").arg(i);
  struct Case {
    const char* name;
    QStringList titles;
    QString list;
    bool toolTip;
  };
  const Case cases[] = {
      {"two short titles", {"WordNet", "GCIDE"}, isolated(QString("WordNet")) + " \u00b7 " + isolated(QString("GCIDE")), false},
      {"more than five", seven,
       QStringList{isolated(seven[0]), isolated(seven[1]), isolated(seven[2]), isolated(seven[3]), isolated(seven[4]),
                   QStringLiteral("\u2026")}
           .join(" \u00b7 "),
       true},
      {"one very long title", {hostile}, QString(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NamedTitles named = namedTitles(c.titles, font, widest, 5);
    if (!c.list.isEmpty()) {
      EXPECT_EQ(named.list, c.list);
    }
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(named.list), 6 * (widest + QFontMetrics(font).horizontalAdvance(" \u00b7 ")));
    EXPECT_EQ(named.toolTip.isEmpty(), !c.toolTip);
    if (c.toolTip) {
      QStringList whole;
      for (const QString& title : c.titles) whole << visibleForeignText(title);
      EXPECT_EQ(named.toolTip, foreignToolTip(whole.join('\n')));
    }
  }
  const NamedTitles longOne = namedTitles({hostile}, font, widest, 5);
  EXPECT_TRUE(longOne.list.startsWith(QChar(0x2068))) << "the title between its isolates";
  EXPECT_TRUE(longOne.list.endsWith(QChar(0x2069)));
  EXPECT_FALSE(longOne.toolTip.contains("<img")) << "escaped";
  EXPECT_FALSE(longOne.list.contains(QChar(0x202E)) || longOne.toolTip.contains(QChar(0x202E))) << "the override as a symbol";
}

}  // namespace
}  // namespace tarnwick::ui
