/*
 * Hands out dictionary icons without waiting for files: a request returns at once with the last
 * decoded picture or a drawn badge, and may start a job on a pool thread. The job compares the
 * source's stamp with the one already known and decodes only when they differ. It never touches
 * the entries itself; it posts its result to the cache's thread, where the entry is updated and
 * iconReady tells the views to ask again. Entries are kept per dictionary and pixel size, so each
 * size has its own stamp and its own jobs.
 */
#include "ui/reader/dictionary_icon_cache.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>

#include "codec/gzip.h"
#include "dict/dictionary_format.h"
#include "dict/dictionary_icon.h"
#include "runtime/signal_stack.h"
#include "l10n/reader_l10n.h"
#include "ui/foreign_text.h"

namespace tarnwick::ui {

namespace {

// Path, size and modification time in milliseconds: a file replaced by another of the same size is
// still noticed by its time.
QString stampOf(const QFileInfo& info) {
  return info.absoluteFilePath() + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|') +
         QString::number(info.lastModified().toMSecsSinceEpoch());
}

// The first sidecar candidate that is a regular file, with its stamp.
std::optional<QFileInfo> sidecarFile(const std::filesystem::path& location) {
  for (const auto& candidate : dict::DictionaryIcon::sidecarImageCandidates(location)) {
    QFileInfo info(QString::fromStdString(candidate.string()));
    if (info.exists() && info.isFile()) return info;
  }
  return std::nullopt;
}

// Picture bytes into at most `pixels` × `pixels`: capped in bytes, in pixels (checked from the
// header before decoding, and by the reader's allocation limit) and, for .svgz, in inflated size.
QImage decodeBytes(QByteArray data, QByteArray format, int pixels) {
  if (data.isEmpty() || data.size() > DictionaryIconCache::kMaxFileBytes) return {};
  // Without a format, gzip's two leading bytes decide. Data that comes with another suffix, such
  // as png, is not inflated even when it starts with them.
  const bool gzip = data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x1f && static_cast<unsigned char>(data[1]) == 0x8b;
  if (format == "svgz" || (format.isEmpty() && gzip)) {
    try {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
      const auto inflated = codec::Gzip::decompress(codec::ByteView(bytes, static_cast<std::size_t>(data.size())),
                                                    std::nullopt, DictionaryIconCache::kMaxInflatedSvgBytes);
      data = QByteArray(reinterpret_cast<const char*>(inflated.data()), static_cast<qsizetype>(inflated.size()));
      format = "svg";
    } catch (const std::exception&) {
      return {};
    }
  }
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format == "jpg" ? QByteArray("jpeg") : format);
  reader.setAutoDetectImageFormat(true);
  // The limit is in megabytes, at four bytes a pixel. Zero would switch it off, so kMaxPixels must
  // not fall below 262,144, which gives 1.
  reader.setAllocationLimit(static_cast<int>(DictionaryIconCache::kMaxPixels * 4 / (1024 * 1024)));
  QSize size = reader.size();
  // A picture whose header tells no size skips this check and is held by the allocation limit
  // alone.
  if (size.isValid()) {
    if (static_cast<qint64>(size.width()) * size.height() > DictionaryIconCache::kMaxPixels) return {};
    if (reader.format() == "svg") {
      // A 300 × 150 drawing asked for at 32 is rendered at 32 × 16; a small one is enlarged as
      // well.
      reader.setScaledSize(size.scaled(pixels, pixels, Qt::KeepAspectRatio));  // vector: draw at the size
    }
  }
  QImage image = reader.read();
  if (image.isNull()) return {};
  // In colour first: a palette picture (1 or 8 bits) scaled as it is keeps no colours between its
  // own (a 1-bit one lost them all and came out black and white).
  image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // Bitmaps are only shrunk: 64 × 32 becomes 32 × 16 at 32 pixels, while 16 × 16 stays as it is,
  // so the result can be smaller than asked.
  if (image.width() > pixels || image.height() > pixels) {
    image = image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return image;
}

QImage decodeFile(const QFileInfo& info, int pixels) {
  if (info.size() <= 0 || info.size() > DictionaryIconCache::kMaxFileBytes) return {};
  QFile file(info.absoluteFilePath());
  if (!file.open(QIODevice::ReadOnly)) return {};
  // One byte more than allowed is read, so a file that grew after its size was taken is refused by
  // decodeBytes() instead of being cut off.
  return decodeBytes(file.read(DictionaryIconCache::kMaxFileBytes + 1), info.suffix().toLower().toLatin1(), pixels);
}

// The dictionary's own icon (it may read the dictionary file: a ZIM illustration). A damaged
// dictionary gives no icon, never an exception.
QImage decodeEmbedded(const dict::DictionarySource& source, int pixels) {
  try {
    const auto data = source.embeddedIconData();
    if (!data || data->empty() || data->size() > static_cast<std::size_t>(DictionaryIconCache::kMaxFileBytes)) return {};
    return decodeBytes(QByteArray(reinterpret_cast<const char*>(data->data()), static_cast<qsizetype>(data->size())),
                       QByteArray(), pixels);
  } catch (...) {
    return {};
  }
}

}  // namespace

DictionaryIconCache::DictionaryIconCache(QObject* parent) : QObject(parent) {}
DictionaryIconCache::~DictionaryIconCache() = default;

DictionaryIconCache& DictionaryIconCache::shared() {
  static auto* cache = new DictionaryIconCache();  // lives as long as the process
  return *cache;
}

QImage DictionaryIconCache::badge(const dict::Uuid&, const QString& title, int pixels) {
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // The same title gives the same badge everywhere.
  const QColor fill = QColor::fromHsvF(static_cast<float>(dict::DictionaryIcon::hue(title.toStdString())), 0.55f, 0.78f);
  painter.setBrush(fill);
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(QRectF(0, 0, pixels, pixels), pixels * 0.2, pixels * 0.2);
  QFont font = painter.font();
  font.setBold(true);
  // At 32 pixels the font is 14 (14.72 cut down); at 13 or less the floor of 6 applies.
  font.setPixelSize(std::max(6, static_cast<int>(pixels * 0.46)));
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 0, pixels, pixels), Qt::AlignCenter,
                   QString::fromStdString(dict::DictionaryIcon::abbreviation(title.toStdString())));
  return image;
}

// Reads and decodes on the calling thread, past the entries; null when no candidate exists or it
// cannot be decoded.
QImage DictionaryIconCache::decodeSidecar(const std::filesystem::path& location, int pixels) {
  const auto file = sidecarFile(location);
  return file ? decodeFile(*file, pixels) : QImage();
}

QImage DictionaryIconCache::decodePicture(QByteArray data, int pixels) { return decodeBytes(std::move(data), {}, pixels); }

// The id must stay in front of the "@": the finished job cuts it out of the key for iconReady.
QString DictionaryIconCache::keyOf(const dict::Uuid& id, int pixels) {
  return QString::fromStdString(id.toString()) + QLatin1Char('@') + QString::number(pixels);
}

QPixmap DictionaryIconCache::icon(const library::ManagedDictionary& dictionary, int size, qreal ratio) {
  return iconFor(dictionary.id(), QString::fromStdString(dictionary.title()), dictionary.sourceURL(),
                 dictionary.source(), size, ratio);
}

QPixmap DictionaryIconCache::icon(const dict::Uuid& id, const QString& title,
                                  const std::optional<std::filesystem::path>& location, int size, qreal ratio) {
  return iconFor(id, title, location, nullptr, size, ratio);
}

QString DictionaryIconCache::toolTip(const library::ManagedDictionary& dictionary, int size, qreal ratio,
                                     const std::string& language) const {
  // Must round as iconFor() does, or the key misses its entry: 15 at a ratio of 1.5 is 22.5, so
  // 23.
  const int pixels = std::max(1, static_cast<int>(size * ratio + 0.5));
  // Only looks, so a tooltip neither adds an entry nor starts a job. A decoded picture gives the
  // title alone; while the badge stands in, the format's name is added.
  const auto entry = entries_.constFind(keyOf(dictionary.id(), pixels));
  if (entry != entries_.constEnd() && !entry->image.isNull()) return visibleForeignText(QString::fromStdString(dictionary.title()));
  const std::vector<l10n::Argument> arguments{visibleForeignText(dictionary.title()), std::string(dict::displayName(dictionary.format()))};
  return QString::fromStdString(l10n::ReaderL10n::render(
      "%@ · %@", arguments, language.empty() ? std::nullopt : std::optional<std::string>(language)));
}

QPixmap DictionaryIconCache::iconFor(const dict::Uuid& id, const QString& title,
                                     const std::optional<std::filesystem::path>& location,
                                     dict::DictionarySourcePtr source, int size, qreal ratio) {
  const int pixels = std::max(1, static_cast<int>(size * ratio + 0.5));
  const QString key = keyOf(id, pixels);
  QImage image;
  // start() looks up this same key, present by now, so it inserts nothing and the reference stays
  // good.
  Entry& entry = entries_[key];
  if (location || source) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // One job at a time per key, and none within 5 seconds of the last one's end. Nothing polls: a
    // changed file is noticed only when its icon is asked for again.
    if (!entry.pending && (!entry.checkedAt.isValid() || entry.checkedAt.msecsTo(now) > 5000)) {
      start(key, location, std::move(source), pixels);
    }
    // The job reports later, so this is still the earlier picture, or null on the first request.
    image = entry.image;
  }
  if (image.isNull()) {
    if (entry.badge.isNull() || entry.badgeTitle != title) {
      entry.badge = badge(id, title, pixels);
      entry.badgeTitle = title;
    }
    image = entry.badge;
  }
  // A 16-point icon at ratio 2 holds 32 pixels and is still laid out as 16.
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

void DictionaryIconCache::start(const QString& key, const std::optional<std::filesystem::path>& location,
                                dict::DictionarySourcePtr source, int pixels) {
  Entry& entry = entries_[key];
  entry.pending = true;
  // Copied here because the job must not read the entry from its own thread.
  const QString known = entry.stamp;
  QPointer<DictionaryIconCache> self(this);
  QThreadPool::globalInstance()->start([self, key, location, source = std::move(source), pixels, known] {
    const runtime::AlternateSignalStack signalStack;  // Qt's pool thread: a crash here leaves a record too
    // A sidecar file wins; without one, the dictionary's own icon, read once per source.
    const auto file = location ? sidecarFile(*location) : std::nullopt;
    QString stamp;
    if (file) {
      stamp = stampOf(*file);
    } else if (source) {
      stamp = QStringLiteral("embedded:") + QString::number(reinterpret_cast<quintptr>(source.get()));
    }
    // With neither file nor source the stamp is empty, equal to a new entry's, so nothing is
    // reported. When a sidecar disappears and no source takes over, the empty stamp differs from
    // the known one, and the null image brings the badge back.
    const bool changed = stamp != known;
    QImage image;
    if (changed && file) {
      image = decodeFile(*file, pixels);
    } else if (changed && source) {
      image = decodeEmbedded(*source, pixels);
    }
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, key, stamp, changed, image] {
          if (!self) return;
          // Looked up afresh, since entries added while the job ran may have moved this one.
          Entry& e = self->entries_[key];
          e.pending = false;
          // Set for an unchanged stamp too, so the 5 seconds start again after every finished
          // look.
          e.checkedAt = QDateTime::currentDateTimeUtc();
          if (!changed) return;
          // Stored even when decoding failed, so a damaged picture is not tried again until its
          // stamp changes.
          e.stamp = stamp;
          e.image = image;
          if (!stamp.isEmpty()) ++self->decodes_;
          // Carries the id without the size, so a dictionary shown at two sizes can be announced
          // twice.
          Q_EMIT self->iconReady(key.section(QLatin1Char('@'), 0, 0));
        },
        Qt::QueuedConnection);
  });
}

}  // namespace tarnwick::ui
