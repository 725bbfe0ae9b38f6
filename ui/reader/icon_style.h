// IconStyle: the icon style the reader's buttons are drawn in, one for the process like the
// palette. The reader window's host sets it from the coordinator's `iconStyle()`; symbol icons
// and the button style read it whenever they paint, and `changed` lets buttons resize.
// UI thread only.
#pragma once

#include <QObject>

#include "session/reader_icon_style.h"

namespace tarnwick::ui {

class IconStyle final : public QObject {
  Q_OBJECT

 public:
  static IconStyle& shared();
  session::ReaderIconStyle style() const { return style_; }
  bool playful() const { return style_ == session::ReaderIconStyle::playful; }
  // Takes the style and repaints every window; nothing happens when it is the current one.
  void set(session::ReaderIconStyle style);

 Q_SIGNALS:
  void changed();

 private:
  session::ReaderIconStyle style_ = session::ReaderIconStyle::classic;
};

}  // namespace tarnwick::ui
