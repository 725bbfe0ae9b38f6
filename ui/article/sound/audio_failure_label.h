// AudioFailureLabel: the line an article pane shows while its sound player is in the failed
// state — the failure's message in the interface language, in red, laid out in that language's
// direction; hidden otherwise. The pane
// points it at the player of the article view on show (setAudio); null: hidden.
#pragma once

#include <QLabel>
#include <QMetaObject>
#include <QPointer>

namespace tarnwick::ui {

class ArticleAudioPlayback;

class AudioFailureLabel final : public QLabel {
  Q_OBJECT

 public:
  AudioFailureLabel(ArticleAudioPlayback& audio, QString language, QWidget* parent = nullptr);
  AudioFailureLabel(ArticleAudioPlayback* audio, QString language, QWidget* parent = nullptr);

  void setAudio(ArticleAudioPlayback* audio);
  void setLanguage(QString language);

 private:
  void follow();

  QPointer<ArticleAudioPlayback> audio_;
  QMetaObject::Connection watch_;
  QString language_;
};

}  // namespace tarnwick::ui
