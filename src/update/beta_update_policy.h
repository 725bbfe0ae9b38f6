// HostBetaUpdatePolicy: whether the user of this beta must move to a newer free release.
//
// It remembers the first launch. Once a year has passed since then and the updater confirms a
// newer free release, it records an obligation for that release with a deadline 30 calendar days
// ahead: until the deadline the phase is `grace`, from the deadline on (the instant itself
// included) `required`. Running a version at least as new as the obligation's clears it, and so
// does retireObligation() (a check the user started found nothing installable). The policy is
// `inactive` in a development build and in a build without an accepted update configuration —
// the Debian build, which has no feed and no key: no notice, no required screen, no hidden reader.
//
// The updater confirms a release only after its archive was downloaded and its signature
// verified (updater.h), so a feed item that can never be installed never starts an obligation.
//
// Stored record: key "host.betaUpdatePolicy.v1" of the application's settings store, a data value
// holding compact UTF-8 JSON:
//   {"firstLaunch":<seconds since 2001-01-01 UTC>,"obligation":{"none":{}}}
//   {"firstLaunch":…,"obligation":{"update":{"_0":{"version":"<bundle version>","deadline":<seconds>}}}}
// Reading ignores unknown keys at every level; "obligation" must hold exactly one of "none" and
// "update". Data that does not read is replaced by a new record (first launch = now), stored at
// once unless this is a development build. A record whose dates the calendar cannot move treats
// a confirmation as not yet due.
//
// Single-threaded: every call on the UI thread. `phase()` is published for the gate view and the
// reader menu commands.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "runtime/observable.h"
#include "settings/settings_store.h"
#include "update/policy_date.h"

namespace tarnwick::update {

inline constexpr std::string_view kBetaUpdatePolicyKey = "host.betaUpdatePolicy.v1";

struct Grace {
  std::string version;  // the bundle version that must be installed
  PolicyDate deadline;
  friend bool operator==(const Grace&, const Grace&) = default;
};

struct Obligation {
  std::optional<Grace> update;  // nothing: `none`
  friend bool operator==(const Obligation&, const Obligation&) = default;
};

struct PolicyRecord {
  PolicyDate firstLaunch;
  Obligation obligation;
  friend bool operator==(const PolicyRecord&, const PolicyRecord&) = default;

  // The stored form described above, and its reading (nothing when it does not read).
  std::string encode() const;
  static std::optional<PolicyRecord> decode(std::string_view json);
};

struct Phase {
  enum class Kind { inactive, waiting, grace, required };
  Kind kind = Kind::inactive;
  std::optional<Grace> grace;  // for `grace` and `required`

  static Phase inactive() { return {}; }
  static Phase waiting() { return {Kind::waiting, std::nullopt}; }
  static Phase inGrace(Grace g) { return {Kind::grace, std::move(g)}; }
  static Phase required(Grace g) { return {Kind::required, std::move(g)}; }
  friend bool operator==(const Phase&, const Phase&) = default;
};
// "grace(3 until 790000000)" and the like, for logs and test output.
std::string describe(const Phase& phase);
inline void PrintTo(const Phase& phase, std::ostream* out) { *out << describe(phase); }

class HostBetaUpdatePolicy {
 public:
  using Clock = std::function<PolicyDate()>;

  struct Options {
    std::shared_ptr<settings::SettingsStore> defaults;
    std::string version;             // the running bundle version ("0" when unknown)
    bool enabled = true;             // false in a development build
    bool updatesConfigured = false;  // the updater accepted the update configuration
    int graceDays = 30;
    Clock now = [] { return PolicyDate::now(); };
  };

  explicit HostBetaUpdatePolicy(Options options);
  HostBetaUpdatePolicy(const HostBetaUpdatePolicy&) = delete;
  HostBetaUpdatePolicy& operator=(const HostBetaUpdatePolicy&) = delete;

  runtime::Observable<Phase>& phaseUpdates() { return phase_; }
  Phase phase() const { return phase_.get(); }
  const PolicyRecord& record() const { return record_; }
  bool enabled() const { return options_.enabled; }
  bool updatesConfigured() const { return options_.updatesConfigured; }

  // Re-evaluates the phase; clears an obligation the running version already satisfies.
  void refresh();
  // The updater found a newer free release whose archive it has downloaded and verified.
  void confirmed(const std::string& version);
  // A check the user started found no installable update for a retiring reason.
  void retireObligation();

 private:
  void persist();

  Options options_;
  PolicyRecord record_;
  runtime::Observable<Phase> phase_;
};

}  // namespace tarnwick::update
