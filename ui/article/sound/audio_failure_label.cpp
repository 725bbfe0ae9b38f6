#include "ui/article/sound/audio_failure_label.h"

#include <QLocale>

#include "ui/article/sound/article_audio_playback.h"

namespace tarnwick::ui {

AudioFailureLabel::AudioFailureLabel(ArticleAudioPlayback& audio, QString language, QWidget* parent)
    : AudioFailureLabel(&audio, std::move(language), parent) {}

AudioFailureLabel::AudioFailureLabel(ArticleAudioPlayback* audio, QString language, QWidget* parent)
    : QLabel(parent), language_(std::move(language)) {
  setObjectName(QStringLiteral("article.audio.error"));
  setWordWrap(true);
  setTextFormat(Qt::PlainText);
  QPalette red = palette();
  red.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x1e));
  setPalette(red);
  setAudio(audio);
}

void AudioFailureLabel::setAudio(ArticleAudioPlayback* audio) {
  disconnect(watch_);
  audio_ = audio;
  if (audio) watch_ = connect(audio, &ArticleAudioPlayback::stateChanged, this, &AudioFailureLabel::follow);
  follow();
}

void AudioFailureLabel::setLanguage(QString language) {
  language_ = std::move(language);
  // The message is said in that language and laid out in its direction (Hebrew right to left,
  // its sentences in order), whatever the direction of the article it stands over.
  if (!language_.isEmpty()) setLayoutDirection(QLocale(language_).textDirection());
  follow();
}

void AudioFailureLabel::follow() {
  const QString message = audio_ ? audio_->failureMessage(language_) : QString();
  setText(message);
  setVisible(!message.isEmpty());
}

}  // namespace tarnwick::ui
