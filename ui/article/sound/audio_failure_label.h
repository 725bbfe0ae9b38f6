// AudioFailureLabel: the line an article pane shows while its sound player is in the failed
// state — the failure's message in the interface language, in red; hidden otherwise.
#pragma once

#include <QLabel>
#include <QPointer>

namespace tarnwick::ui {

class ArticleAudioPlayback;

class AudioFailureLabel final : public QLabel {
  Q_OBJECT

 public:
  AudioFailureLabel(ArticleAudioPlayback& audio, QString language, QWidget* parent = nullptr);

 private:
  void follow();

  QPointer<ArticleAudioPlayback> audio_;
  QString language_;
};

}  // namespace tarnwick::ui
