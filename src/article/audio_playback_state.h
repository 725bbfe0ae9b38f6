// The state of an article view's sound playback, without a player: which playback is current,
// whether the last one failed and why, and the rule that an end report from any playback but the
// current one changes nothing. The Qt player (ui/article/sound) drives it; tests drive it with
// plain numbers for playbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "reader/reader_events.h"

namespace tarnwick::article {

using reader::AudioFailure;

// The English text of a failure (the key of its translations).
std::string_view audioFailureKey(AudioFailure failure);
// The text in the interface language `language` (a locale identifier; empty: the process's).
std::string audioFailureMessage(AudioFailure failure, std::string_view language);

class AudioPlaybackState {
 public:
  struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
  };
  struct Playing {
    std::uint64_t playback;
    friend bool operator==(const Playing&, const Playing&) = default;
  };
  struct Failed {
    AudioFailure failure;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  using State = std::variant<Idle, Playing, Failed>;

  const State& state() const { return state_; }
  // Called once per failure, after the state changed.
  void setOnFailure(std::function<void(AudioFailure)> handler) { onFailure_ = std::move(handler); }

  // A new playback starts: the number the player's reports will carry.
  std::uint64_t started();
  void stopped() { state_ = Idle{}; }
  // Fails the current attempt (before or after it started).
  void fail(AudioFailure failure);
  // The end of `playback`: ignored unless it is the current one.
  void finished(std::uint64_t playback, bool successfully);
  // A playback that could not reach the output: ignored unless current.
  void outputFailed(std::uint64_t playback);
  bool isCurrent(std::uint64_t playback) const;

 private:
  State state_ = Idle{};
  std::uint64_t next_ = 1;
  std::function<void(AudioFailure)> onFailure_;
};

}  // namespace tarnwick::article
