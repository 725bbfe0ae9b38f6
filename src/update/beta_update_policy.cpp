/*
 * Keeps one policy record in step with the settings store and derives the published phase from it.
 * The constructor reads the stored record or starts a new one; later confirmed() and
 * retireObligation() change the obligation, store it and call refresh(), which works out the phase
 * from the record, the options and the clock. Time passing publishes nothing by itself: grace
 * turns into required at the next refresh(). encode() and decode() must agree on the JSON form,
 * because a record that decode() refuses loses its first launch.
 */
#include "update/beta_update_policy.h"

#include <nlohmann/json.hpp>

#include "runtime/log.h"
#include "update/version_order.h"

namespace tarnwick::update {
namespace {

using OrderedJson = nlohmann::ordered_json;

// Integers and fractions both pass. The JSON library writes a number that is not finite as null,
// so such a date is refused when read back.
std::optional<PolicyDate> readDate(const OrderedJson& value) {
  if (!value.is_number()) return std::nullopt;
  return PolicyDate{value.get<double>()};
}

}  // namespace

std::string describe(const Phase& phase) {
  switch (phase.kind) {
    case Phase::Kind::inactive:
      return "inactive";
    case Phase::Kind::waiting:
      return "waiting";
    case Phase::Kind::grace:
    case Phase::Kind::required: {
      std::string text = phase.kind == Phase::Kind::grace ? "grace(" : "required(";
      // A phase built without its grace prints as "grace()" or "required()", so the empty optional
      // is not read.
      if (phase.grace) text += phase.grace->version + " until " + OrderedJson(phase.grace->deadline.seconds).dump();
      return text + ")";
    }
  }
  return "?";
}

std::string PolicyRecord::encode() const {
  OrderedJson obligationJson = OrderedJson::object();
  if (obligation.update) {
    OrderedJson grace = OrderedJson::object();
    grace["version"] = obligation.update->version;
    grace["deadline"] = obligation.update->deadline.seconds;
    // A list holding one key and value pair becomes an object, {"_0":{...}}, the nesting decode()
    // walks back through.
    obligationJson["update"] = OrderedJson{{"_0", std::move(grace)}};
  } else {
    obligationJson["none"] = OrderedJson::object();
  }
  OrderedJson json = OrderedJson::object();
  json["firstLaunch"] = firstLaunch.seconds;
  json["obligation"] = std::move(obligationJson);
  return json.dump();
}

std::optional<PolicyRecord> PolicyRecord::decode(std::string_view text) {
  // With exceptions turned off, broken text comes back as a discarded value, which the next test
  // turns into nothing.
  const OrderedJson json = OrderedJson::parse(text.begin(), text.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  const auto first = json.find("firstLaunch");
  const auto obligation = json.find("obligation");
  if (first == json.end() || obligation == json.end() || !obligation->is_object()) return std::nullopt;
  PolicyRecord record;
  const auto firstLaunch = readDate(*first);
  if (!firstLaunch) return std::nullopt;
  record.firstLaunch = *firstLaunch;
  const auto none = obligation->find("none");
  const auto update = obligation->find("update");
  // Exactly one recognised case ("Invalid number of keys found, expected one.").
  if ((none != obligation->end()) == (update != obligation->end())) return std::nullopt;
  if (none != obligation->end()) {
    if (!none->is_object()) return std::nullopt;
    return record;
  }
  if (!update->is_object()) return std::nullopt;
  const auto payload = update->find("_0");
  if (payload == update->end() || !payload->is_object()) return std::nullopt;
  const auto version = payload->find("version");
  const auto deadline = payload->find("deadline");
  if (version == payload->end() || !version->is_string() || deadline == payload->end()) return std::nullopt;
  const auto deadlineDate = readDate(*deadline);
  if (!deadlineDate) return std::nullopt;
  record.obligation.update = Grace{version->get<std::string>(), *deadlineDate};
  return record;
}

HostBetaUpdatePolicy::HostBetaUpdatePolicy(Options options)
    : options_(std::move(options)), phase_(Phase::inactive()) {
  std::optional<PolicyRecord> stored;
  if (options_.defaults) {
    if (const auto data = options_.defaults->data(kBetaUpdatePolicyKey)) {
      stored =
          PolicyRecord::decode(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    }
  }
  record_ = stored.value_or(PolicyRecord{options_.now(), Obligation{}});
  // Stores a new first launch at once; otherwise the next start would begin the year again.
  if (options_.enabled) persist();
  refresh();
}

void HostBetaUpdatePolicy::refresh() {
  // Leaves the record alone, so a stored obligation counts again once a build with both options
  // set reads it.
  if (!options_.enabled || !options_.updatesConfigured) {
    phase_.set(Phase::inactive());
    return;
  }
  if (!record_.obligation.update) {
    phase_.set(Phase::waiting());
    return;
  }
  const Grace grace = *record_.obligation.update;
  if (isNewerVersion(grace.version, options_.version)) {
    phase_.set(options_.now() >= grace.deadline ? Phase::required(grace) : Phase::inGrace(grace));
    return;
  }
  // The running version has caught up. Storing the cleared obligation keeps the next start from
  // reading the old one again.
  record_.obligation = Obligation{};
  persist();
  phase_.set(Phase::waiting());
}

void HostBetaUpdatePolicy::confirmed(const std::string& version) {
  if (!options_.enabled || !options_.updatesConfigured) return;
  // With a first launch at 0 (2001-01-01) the anniversary is 31536000, 365 days on; a confirmation
  // one second earlier changes nothing.
  const auto anniversary = addingYears(record_.firstLaunch, 1);
  const PolicyDate now = options_.now();
  if (!anniversary || now < *anniversary) return;
  if (!isNewerVersion(version, options_.version)) return;
  // An obligation already running keeps its version and deadline, so confirming further releases
  // does not push the deadline back.
  if (!record_.obligation.update) {
    const auto deadline = addingDays(now, options_.graceDays);
    if (!deadline) return;  // the calendar cannot count from here: not yet due
    record_.obligation.update = Grace{version, *deadline};
  }
  persist();
  refresh();
}

void HostBetaUpdatePolicy::retireObligation() {
  if (!options_.enabled) return;
  // Only the obligation goes; firstLaunch stays, so a later confirmation can start a new one at
  // once, with a full grace period.
  record_.obligation = Obligation{};
  persist();
  refresh();
}

void HostBetaUpdatePolicy::persist() {
  if (!options_.defaults) return;
  const std::string json = record_.encode();
  // A record that cannot be stored is logged by the store; the policy goes on from memory.
  options_.defaults->set(std::string(kBetaUpdatePolicyKey), settings::Data(json.begin(), json.end()));
}

}  // namespace tarnwick::update
