// The one ordering of bundle version texts ("2", "0.0.3", "1.2b1"): the updater orders the feed's
// releases with it and the beta update policy compares the running version with it, so a release
// the updater offers as newer also compares as newer there.
//
// A version text is read as chunks: runs of digits (numbers), runs of other characters that are
// neither digits nor separators (tags such as "b", "rc"), and separators ("." "-" "+" "_" and
// spaces), which only end chunks. Two texts are compared chunk by chunk:
//  - two numbers by value (any length; leading zeros do not count: "01" equals "1");
//  - two tags by their bytes;
//  - a number is newer than a tag at the same place ("1.0.1" after "1.0b1");
//  - when one text runs out, the other is newer if its next chunk is a number ("1.0.1" after
//    "1.0") and older if it is a tag (a pre-release: "1.0b1" before "1.0").
// Texts that differ only in separators or leading zeros are equal. Pure; thread-safe.
#pragma once

#include <string_view>

namespace tarnwick::update {

// Negative when `a` is older than `b`, zero when equal, positive when newer.
int compareVersions(std::string_view a, std::string_view b);

inline bool isNewerVersion(std::string_view candidate, std::string_view than) {
  return compareVersions(candidate, than) > 0;
}

}  // namespace tarnwick::update
