// ArticleAudioPlayback: the one sound player of an article view (structured, HTML or text). It
// plays a sound from memory through Qt Multimedia (QMediaPlayer on the GStreamer backend, fed by
// setSourceDevice from a buffer it owns), keeps the playback state (article::AudioPlaybackState)
// and reports each failure once through onFailure and failed().
//
// - No data: missingResource. Bytes that are no WAVE, MP3, Ogg or FLAC file (after unwrapping
//   MP3 kept inside a WAVE file) never reach the decoder: unsupportedAudio. A decoder refusal or
//   an end with an error: unsupportedAudio. No audio output, an output error, or a playback that
//   has not started within kStartLimit: outputUnavailable — a missing sound device is a clean
//   error, never a wait without end.
// - play() stops the playback before it; a report from an older playback changes nothing.
// - The article view shows failureMessage() while the state is failed, and its pane sends each
//   failure to the look-up view model's diagnostic road (LookupViewModel::reportAudioFailure).
//
// UI thread only.
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "article/audio_playback_state.h"

class QAudioOutput;
class QBuffer;
class QMediaPlayer;
class QTimer;

namespace tarnwick::ui {

class ArticleAudioPlayback final : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kStartLimit{15000};
  using State = article::AudioPlaybackState::State;

  explicit ArticleAudioPlayback(QObject* parent = nullptr);
  ~ArticleAudioPlayback() override;

  // True when playback started (the decoder may still refuse the data later: failed() then).
  bool play(std::optional<std::span<const std::uint8_t>> data);
  void stop();

  const State& state() const { return state_.state(); }
  bool isPlaying() const { return std::holds_alternative<article::AudioPlaybackState::Playing>(state()); }
  std::optional<reader::AudioFailure> failure() const;
  // The failure's text in the interface language `language`; empty while not failed.
  QString failureMessage(const QString& language = {}) const;

  void setOnFailure(std::function<void(reader::AudioFailure)> handler) { onFailure_ = std::move(handler); }
  // Tests: whether an audio output exists (default: QMediaDevices lists one).
  void setOutputProbe(std::function<bool()> probe) { outputProbe_ = std::move(probe); }

 Q_SIGNALS:
  void stateChanged();
  void failed(tarnwick::reader::AudioFailure failure);
  // The current playback played to its end.
  void finished();

 private:
  // Ends the current player. `now`: delete it at once (only outside its own signals).
  void release(bool now = false);
  void fail(reader::AudioFailure failure);

  article::AudioPlaybackState state_;
  std::function<void(reader::AudioFailure)> onFailure_;
  std::function<bool()> outputProbe_;
  QMediaPlayer* player_ = nullptr;  // owns its output and the buffer it reads
  QTimer* startWatch_ = nullptr;
};

}  // namespace tarnwick::ui
