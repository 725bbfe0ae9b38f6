// DictionaryIconCache: the pictures of dictionaries for the result groups, the ribbon and the
// library panes. A dictionary's picture is its sidecar image file (an image beside the
// dictionary file), else the icon stored inside the dictionary (an Apple bundle's, a ZIM
// archive's illustration: DictionarySource::embeddedIconData), else a badge of its title's
// letters on a hue derived from its title. Pictures are cached per dictionary identifier and
// size, keyed by the sidecar file's size and modification time (or by the source holding the
// embedded icon); reading and decoding run on a worker thread, never on the UI thread, and are
// capped (bytes, pixel count, inflated size of .svgz), whether they come from a file or from
// inside the dictionary, so a large or hostile picture costs one bounded decode and then
// nothing. While a picture is being decoded (or when it cannot be) the badge is shown;
// iconReady() tells the views to ask again. toolTip() is the title under a picture and "title ·
// format" under a badge.
//
// Lives on the UI thread; icon() never touches the file system or the dictionary. Stamps are
// re-checked on the worker at most every few seconds, so a replaced sidecar file shows on a
// later redraw. A badge is drawn once per dictionary, size and title.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <filesystem>
#include <optional>

#include "dict/dictionary_source.h"
#include "dict/uuid.h"
#include "library/library_model.h"

namespace tarnwick::ui {

class DictionaryIconCache final : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kMaxFileBytes = 2 * 1024 * 1024;
  static constexpr qint64 kMaxPixels = 4096LL * 4096LL;
  static constexpr qint64 kMaxInflatedSvgBytes = 4 * 1024 * 1024;

  explicit DictionaryIconCache(QObject* parent = nullptr);
  ~DictionaryIconCache() override;

  // The process's cache (made on first use, on the UI thread).
  static DictionaryIconCache& shared();

  // The picture of `dictionary` at `size` × `size` logical pixels for `ratio`: its sidecar
  // file, its embedded icon, or the badge.
  QPixmap icon(const library::ManagedDictionary& dictionary, int size, qreal ratio = 1.0);
  // The same without the dictionary's own icon: `location` is its file or bundle (none: the
  // badge only).
  QPixmap icon(const dict::Uuid& id, const QString& title, const std::optional<std::filesystem::path>& location,
               int size, qreal ratio = 1.0);
  // The tooltip of the icon icon(dictionary, size, ratio) shows now: the title under a picture,
  // "title · format" under the badge (in the reader's `language`). Plain text.
  QString toolTip(const library::ManagedDictionary& dictionary, int size, qreal ratio, const std::string& language) const;
  // The generated badge alone.
  static QImage badge(const dict::Uuid& id, const QString& title, int pixels);
  // Decodes the sidecar picture of `location` scaled into `pixels` × `pixels`; a null image when
  // there is none, it is too large or it cannot be decoded. Blocking; any thread.
  static QImage decodeSidecar(const std::filesystem::path& location, int pixels);
  // The same for picture bytes of an unknown format (an embedded icon), under the same caps.
  static QImage decodePicture(QByteArray data, int pixels);

  int decodeCount() const { return decodes_; }

 Q_SIGNALS:
  void iconReady(const QString& id);

 private:
  struct Entry {
    QImage image;            // decoded sidecar picture; null: none (the badge is shown)
    QString stamp;           // the file decoded (path, size, time) or the source holding the icon
    QDateTime checkedAt;     // when the stamp was last compared with the file
    bool pending = false;    // a worker decode or check is under way
    QImage badge;            // the badge drawn for badgeTitle (drawing text is dear: once per title)
    QString badgeTitle;
  };
  static QString keyOf(const dict::Uuid& id, int pixels);
  QPixmap iconFor(const dict::Uuid& id, const QString& title, const std::optional<std::filesystem::path>& location,
                  dict::DictionarySourcePtr source, int size, qreal ratio);
  void start(const QString& key, const std::optional<std::filesystem::path>& location, dict::DictionarySourcePtr source,
             int pixels);

  QHash<QString, Entry> entries_;
  int decodes_ = 0;
};

}  // namespace tarnwick::ui
