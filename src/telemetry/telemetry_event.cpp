/*
 * Tests events against the schema and turns batches into JSON text and back. Only accepts()
 * applies limits and the allow-list: toJson() writes whatever the batch holds, and fromJson()
 * tests structure and types alone, so a batch read back has not been checked against any schema.
 */
#include "telemetry/telemetry_event.h"

#include <nlohmann/json.hpp>

namespace tarnwick::telemetry {

bool TelemetrySchema::accepts(const TelemetryEvent& event) const {
  if (event.name.size() > kMaxNameBytes) return false;
  if (event.parameters.size() > kMaxParameters) return false;
  const auto entry = events_.find(event.name);
  if (entry == events_.end()) return false;
  const auto& keys = entry->second;
  // Map keys are unique, so equal counts plus every event key being listed prove the key sets
  // equal. With keys {a, b} listed, an event holding only a fails here, and one holding a and c
  // fails in the loop.
  if (keys.size() != event.parameters.size()) return false;
  for (const auto& [key, value] : event.parameters) {
    const auto allowed = keys.find(key);
    if (allowed == keys.end()) return false;  // the key sets differ
  }
  // The first loop has found every key, so at() cannot throw here.
  for (const auto& [key, value] : event.parameters) {
    if (key.size() > kMaxKeyBytes || value.size() > kMaxValueBytes) return false;
    if (!keys.at(key).contains(value)) return false;
  }
  return true;
}

std::string TelemetryBatch::toJson() const {
  using Json = nlohmann::ordered_json;
  Json list = Json::array();
  for (const TelemetryEvent& event : events) {
    Json parameters = Json::object();
    for (const auto& [key, value] : event.parameters) parameters[key] = value;
    Json item = Json::object();
    item["name"] = event.name;
    item["parameters"] = std::move(parameters);
    list.push_back(std::move(item));
  }
  Json json = Json::object();
  // ordered_json keeps insertion order, so the order of these assignments fixes the member order
  // in the text.
  json["schemaVersion"] = schemaVersion;
  json["productID"] = productID;
  json["events"] = std::move(list);
  // Invalid UTF-8 is written as U+FFFD rather than failing the whole batch.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<TelemetryBatch> TelemetryBatch::fromJson(std::string_view text) {
  // With exceptions off, malformed text comes back as a discarded value instead of throwing.
  const auto json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  const auto version = json.find("schemaVersion");
  const auto product = json.find("productID");
  const auto list = json.find("events");
  // Each end() test must precede its dereference. A version written as 1.0 parses as a float and
  // is refused.
  if (version == json.end() || !version->is_number_integer() || product == json.end() ||
      !product->is_string() || list == json.end() || !list->is_array()) {
    return std::nullopt;
  }
  TelemetryBatch batch;
  batch.schemaVersion = version->get<std::int64_t>();
  batch.productID = product->get<std::string>();
  // One malformed event refuses the whole batch, including events already read; an empty list
  // gives a batch without events.
  for (const auto& item : *list) {
    if (!item.is_object()) return std::nullopt;
    const auto name = item.find("name");
    const auto parameters = item.find("parameters");
    if (name == item.end() || !name->is_string() || parameters == item.end() || !parameters->is_object()) {
      return std::nullopt;
    }
    TelemetryEvent event{name->get<std::string>(), {}};
    for (const auto& [key, value] : parameters->items()) {
      if (!value.is_string()) return std::nullopt;
      event.parameters[key] = value.get<std::string>();
    }
    batch.events.push_back(std::move(event));
  }
  return batch;
}

}  // namespace tarnwick::telemetry
