/*
 * Numbers each playback so that reports coming back from a player can be matched to the attempt
 * they belong to. Both end reports go through isCurrent, and a failed one goes on to fail, which
 * stores the state and tells the handler. The text functions turn the same failure value into an
 * English key and then into a localised message.
 */
#include "article/audio_playback_state.h"

#include "l10n/reader_l10n.h"

namespace tarnwick::article {

std::string_view audioFailureKey(AudioFailure failure) {
  switch (failure) {
    case AudioFailure::missingResource:
      return "The dictionary's audio file could not be found. Keep its companion resources beside the dictionary.";
    case AudioFailure::unsupportedAudio:
      return "This audio file could not be played. It may be damaged or use an unsupported format.";
    case AudioFailure::outputUnavailable:
      return "Audio playback could not start. Check the computer's audio output and try again.";
  }
  return "";
}

std::string audioFailureMessage(AudioFailure failure, std::string_view language) {
  return l10n::ReaderL10n::render(audioFailureKey(failure), {},
                                  language.empty() ? std::nullopt : std::optional<std::string>(language));
}

std::uint64_t AudioPlaybackState::started() {
  // Numbers count up from 1. If 2 starts while 1 still plays, a late finished(1, false) no longer
  // matches and cannot fail 2.
  const std::uint64_t id = next_++;
  state_ = Playing{id};
  return id;
}

void AudioPlaybackState::fail(AudioFailure failure) {
  // The state is stored before the handler runs, so a handler that calls started() keeps its new
  // Playing state.
  state_ = Failed{failure};
  if (onFailure_) onFailure_(failure);
}

bool AudioPlaybackState::isCurrent(std::uint64_t playback) const {
  const auto* playing = std::get_if<Playing>(&state_);
  return playing && playing->playback == playback;
}

void AudioPlaybackState::finished(std::uint64_t playback, bool successfully) {
  if (!isCurrent(playback)) return;
  if (successfully) {
    state_ = Idle{};
  } else {
    fail(AudioFailure::unsupportedAudio);
  }
}

void AudioPlaybackState::outputFailed(std::uint64_t playback) {
  if (isCurrent(playback)) fail(AudioFailure::outputUnavailable);
}

}  // namespace tarnwick::article
