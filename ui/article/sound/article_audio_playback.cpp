/*
 * Plays one in-memory sound at a time, building a new QMediaPlayer for each playback instead of
 * reusing one. play() rejects bad input before a player exists; after that the outcome arrives
 * through the player's signals or the start timer. Those handlers carry the number of their
 * playback and drop out if state_ no longer holds it as current; the ones that end a playback
 * release the player before telling state_ how it ended. Failures travel from state_ through the
 * callback set in the constructor to the signals and onFailure_.
 */
#include "ui/article/sound/article_audio_playback.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QBuffer>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

#include <utility>

#include "article/audio_resource.h"

namespace tarnwick::ui {

using article::AudioPlaybackState;
using reader::AudioFailure;

ArticleAudioPlayback::ArticleAudioPlayback(QObject* parent) : QObject(parent) {
  outputProbe_ = [] { return !QMediaDevices::audioOutputs().isEmpty(); };
  state_.setOnFailure([this](AudioFailure f) {
    Q_EMIT stateChanged();
    Q_EMIT failed(f);
    if (onFailure_) onFailure_(f);
  });
  startWatch_ = new QTimer(this);
  startWatch_->setSingleShot(true);
}

ArticleAudioPlayback::~ArticleAudioPlayback() {
  // Cleared first, so nothing in the teardown can emit from an object being destroyed.
  state_.setOnFailure({});
  release(true);
}

std::optional<AudioFailure> ArticleAudioPlayback::failure() const {
  if (const auto* f = std::get_if<AudioPlaybackState::Failed>(&state())) return f->failure;
  return std::nullopt;
}

QString ArticleAudioPlayback::failureMessage(const QString& language) const {
  const auto f = failure();
  if (!f) return {};
  return QString::fromStdString(article::audioFailureMessage(*f, language.toStdString()));
}

void ArticleAudioPlayback::release(bool now) {
  startWatch_->stop();
  // Drops the timeout handler of the ended playback; the timer outlives the players, so handlers
  // would otherwise pile up with each play().
  startWatch_->disconnect();
  if (!player_) return;
  // player_ is null and the connections to this object are cut before stop(), whose own status
  // signals could otherwise run the handlers again in the middle of a release.
  QMediaPlayer* player = std::exchange(player_, nullptr);
  player->disconnect(this);
  player->stop();
  // Called from the player's own signals too: it goes once they have returned.
  if (now) {
    delete player;
  } else {
    player->deleteLater();
  }
}

void ArticleAudioPlayback::stop() {
  release();
  const bool changed = !std::holds_alternative<AudioPlaybackState::Idle>(state());
  state_.stopped();
  if (changed) Q_EMIT stateChanged();
}

void ArticleAudioPlayback::fail(AudioFailure failure) {
  release();
  state_.fail(failure);
}

bool ArticleAudioPlayback::play(std::optional<std::span<const std::uint8_t>> data) {
  stop();
  if (!data) {
    fail(AudioFailure::missingResource);
    return false;
  }
  const auto bytes = article::playableBytes(*data);
  const auto container = article::sniffAudioContainer(bytes);
  if (container == article::AudioContainer::unknown) {
    fail(AudioFailure::unsupportedAudio);
    return false;
  }
  // Asked after the data checks, so unrecognised bytes count as unsupportedAudio even on a machine
  // with no output.
  if (!outputProbe_()) {
    fail(AudioFailure::outputUnavailable);
    return false;
  }
  player_ = new QMediaPlayer(this);
  auto* buffer = new QBuffer(player_);
  // QBuffer copies the bytes, so the caller's span need not outlive this call.
  buffer->setData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  buffer->open(QIODevice::ReadOnly);
  player_->setAudioOutput(new QAudioOutput(player_));
  const std::uint64_t playback = state_.started();

  connect(player_, &QMediaPlayer::errorOccurred, this,
          [this, playback](QMediaPlayer::Error error, const QString&) {
            if (!state_.isCurrent(playback)) return;
            // GStreamer reports most failures as a resource error: one before the data was
            // understood is the decoder's refusal, one after it the output's.
            const auto status = player_ ? player_->mediaStatus() : QMediaPlayer::NoMedia;
            const bool understood = status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferingMedia ||
                                    status == QMediaPlayer::BufferedMedia;
            // For example, a ResourceError while the status is LoadingMedia counts as a decoder
            // refusal, but the same error at BufferedMedia counts as an output failure.
            const bool decoding = error == QMediaPlayer::FormatError ||
                                  (error == QMediaPlayer::ResourceError && !understood);
            release();
            if (decoding) {
              state_.finished(playback, false);
            } else {
              state_.outputFailed(playback);
            }
          });
  connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this, playback](QMediaPlayer::MediaStatus status) {
    if (!state_.isCurrent(playback)) return;
    if (status == QMediaPlayer::BufferedMedia || status == QMediaPlayer::BufferingMedia) startWatch_->stop();
    if (status == QMediaPlayer::InvalidMedia) {
      release();
      state_.finished(playback, false);
    } else if (status == QMediaPlayer::EndOfMedia) {
      release();
      state_.finished(playback, true);
      // A normal end does not pass through the failure callback, so the change is announced here.
      Q_EMIT stateChanged();
      Q_EMIT finished();
    }
  });
  connect(player_, &QMediaPlayer::playbackStateChanged, this, [this, playback](QMediaPlayer::PlaybackState s) {
    if (state_.isCurrent(playback) && s == QMediaPlayer::PlayingState) startWatch_->stop();
  });
  connect(startWatch_, &QTimer::timeout, this, [this, playback] {
    if (!state_.isCurrent(playback)) return;
    release();
    state_.outputFailed(playback);
  });
  // Armed before the source is set, so loading counts towards the limit too.
  startWatch_->start(kStartLimit);
  // Cuts six characters, the length of "audio/": "audio/ogg" would give the name memory:sound.ogg.
  // A shorter type would make substr throw.
  const QString extension = QString::fromLatin1(article::mimeType(container).substr(6).data(),
                                                static_cast<qsizetype>(article::mimeType(container).size() - 6));
  player_->setSourceDevice(buffer, QUrl(QStringLiteral("memory:sound.") + extension));
  player_->play();
  Q_EMIT stateChanged();
  return true;
}

}  // namespace tarnwick::ui
