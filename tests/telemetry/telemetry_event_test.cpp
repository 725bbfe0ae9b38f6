// Usage events against a schema (its limits counted in UTF-8 bytes) and the batch's JSON form.
#include "telemetry/telemetry_event.h"

#include <gtest/gtest.h>

namespace tarnwick::telemetry {
namespace {

// Counts pieces, not bytes: "n" 64 times gives 64 bytes, but "é" 33 times gives 66. Zero times
// gives an empty string.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(TelemetrySchemaTest, AcceptsExactlyTheListedEvents) {
  // These are the longest name and value accepted below; appending one more letter gives the
  // refused neighbours of 65 and 129 bytes.
  const std::string name64 = repeat("n", 64);
  const std::string value128 = repeat("v", 128);
  std::map<std::string, std::set<std::string>> sixteen, seventeen;
  std::map<std::string, std::string> sixteenParameters, seventeenParameters;
  for (int i = 0; i < 17; ++i) {
    const std::string key = "k" + std::to_string(i);
    seventeen[key] = {"x"};
    seventeenParameters[key] = "x";
    // The smaller maps stop at k15 and hold 16 keys, the larger ones run on to k16 and hold 17.
    // Parameters and allowed values stay matched, so only the count can cause a refusal.
    if (i < 16) {
      sixteen[key] = {"x"};
      sixteenParameters[key] = "x";
    }
  }
  // The 65-byte name, the 66-byte name and the 17-key event are listed here, so their refusal must
  // come from the limits and not from a missing entry.
  const TelemetrySchema schema({
      {"start", {}},
      {"search", {{"mode", {"headword", "fullText"}}, {"hits", {"some", "none"}}}},
      {name64, {{"v", {value128}}}},
      {name64 + "n", {}},
      {repeat("é", 33), {}},  // 66 bytes
      {"never", {{"k", {}}}},
      {"sixteen", sixteen},
      {"seventeen", seventeen},
      {"", {}},
  });
  struct Case {
    const char* what;
    TelemetryEvent event;
    bool accepted;
  };
  const Case cases[] = {
      {"no keys, no parameters", {"start", {}}, true},
      {"no keys, one parameter", {"start", {{"a", "b"}}}, false},
      {"all keys", {"search", {{"mode", "headword"}, {"hits", "none"}}}, true},
      {"a subset of keys", {"search", {{"mode", "headword"}}}, false},
      {"an extra key", {"search", {{"mode", "headword"}, {"hits", "none"}, {"x", "none"}}}, false},
      {"a value in other case", {"search", {{"mode", "Headword"}, {"hits", "none"}}}, false},
      {"an unknown value", {"search", {{"mode", "fuzzy"}, {"hits", "none"}}}, false},
      {"unlisted name", {"other", {}}, false},
      {"name of 64 bytes, value of 128", {name64, {{"v", value128}}}, true},
      {"name of 65 bytes", {name64 + "n", {}}, false},
      {"33 two-byte letters", {repeat("é", 33), {}}, false},
      {"value of 129 bytes", {name64, {{"v", value128 + "v"}}}, false},
      {"an empty allowed set", {"never", {{"k", ""}}}, false},
      {"16 parameters", {"sixteen", sixteenParameters}, true},
      {"17 parameters", {"seventeen", seventeenParameters}, false},
      {"the empty name when listed", {"", {}}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(schema.accepts(c.event), c.accepted) << c.what;
  // A default schema lists nothing, so it refuses even the bare "start" accepted above.
  EXPECT_FALSE(TelemetrySchema().accepts({"start", {}}));
}

TEST(TelemetryBatchTest, JsonFormAndReadingBack) {
  EXPECT_EQ(TelemetryBatch("p", {}).toJson(), R"({"schemaVersion":1,"productID":"p","events":[]})");
  // Here mode is given before hits, yet the expected JSON has hits first: parameters come out in
  // key order. The quote in the value must be escaped, while é and / are written as they stand.
  const TelemetryBatch batch("com.vantor.Pewterbook",
                             {{"start", {}}, {"search", {{"mode", "headword"}, {"hits", "a\"b/é"}}}});
  const std::string json = batch.toJson();
  EXPECT_EQ(
      json,
      R"({"schemaVersion":1,"productID":"com.vantor.Pewterbook","events":[{"name":"start","parameters":{}},)"
      R"({"name":"search","parameters":{"hits":"a\"b/é","mode":"headword"}}]})");
  EXPECT_EQ(TelemetryBatch::fromJson(json), batch);
  // Other members are ignored; the required ones must be there.
  EXPECT_TRUE(TelemetryBatch::fromJson(R"({"schemaVersion":7,"productID":"","events":[],"x":1})"));
  EXPECT_FALSE(TelemetryBatch::fromJson(R"({"schemaVersion":1,"events":[]})"));
  // An event without its parameters object makes the whole batch unreadable; it is not skipped or
  // given an empty map.
  EXPECT_FALSE(TelemetryBatch::fromJson(R"({"schemaVersion":1,"productID":"p","events":[{"name":"x"}]})"));
}

}  // namespace
}  // namespace tarnwick::telemetry
