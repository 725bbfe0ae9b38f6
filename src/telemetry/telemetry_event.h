// The values of usage statistics: TelemetryEvent (a name and text parameters), TelemetrySchema
// (which events may be recorded, with which keys and values) and TelemetryBatch (what one request
// carries). Immutable values; freely copied between threads.
//
// Limits (lengths are UTF-8 bytes): event name ≤ 64, ≤ 16 parameters per event, key ≤ 64,
// value ≤ 128, ≤ 16 events per batch, product identifier 1…128 (the client refuses an empty one;
// the transport only a longer one), encoded batch ≤ 65,536 bytes.
//
// JSON form of a batch (compact, members in this order):
//   {"schemaVersion":1,"productID":"…","events":[{"name":"…","parameters":{"key":"value",…}},…]}
// Reading it back needs "schemaVersion", "productID" and "events", and "name" and "parameters" in
// each event; other members are ignored and no limit is tested.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::telemetry {

inline constexpr std::size_t kMaxNameBytes = 64;
inline constexpr std::size_t kMaxParameters = 16;
inline constexpr std::size_t kMaxKeyBytes = 64;
inline constexpr std::size_t kMaxValueBytes = 128;
inline constexpr std::size_t kMaxBatchEvents = 16;
inline constexpr std::size_t kMaxProductIDBytes = 128;
inline constexpr std::size_t kMaxEncodedBatchBytes = 65536;

struct TelemetryEvent {
  std::string name;
  std::map<std::string, std::string> parameters;
  friend bool operator==(const TelemetryEvent&, const TelemetryEvent&) = default;
};

class TelemetrySchema {
 public:
  // Event name → parameter key → the allowed values of that key.
  using Events = std::map<std::string, std::map<std::string, std::set<std::string>>>;

  TelemetrySchema() = default;
  explicit TelemetrySchema(Events events) : events_(std::move(events)) {}

  // Whether `event` may be recorded: name ≤ 64 bytes, ≤ 16 parameters, the name listed, exactly
  // the listed keys, each key ≤ 64 and value ≤ 128 bytes and each value one of its key's allowed
  // values (compared as bytes; an empty set admits nothing).
  bool accepts(const TelemetryEvent& event) const;

 private:
  Events events_;
};

struct TelemetryBatch {
  std::int64_t schemaVersion = 1;
  std::string productID;
  std::vector<TelemetryEvent> events;

  TelemetryBatch() = default;
  TelemetryBatch(std::string product, std::vector<TelemetryEvent> list)
      : productID(std::move(product)), events(std::move(list)) {}
  friend bool operator==(const TelemetryBatch&, const TelemetryBatch&) = default;

  std::string toJson() const;
  static std::optional<TelemetryBatch> fromJson(std::string_view json);
};

}  // namespace tarnwick::telemetry
