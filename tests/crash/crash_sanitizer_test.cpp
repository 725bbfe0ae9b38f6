// The sanitiser keeps only the content-free fields of a crash event; the envelope frames the
// exact bytes that are shown and sent.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "crash/crash_sanitizer.h"

namespace tarnwick::crash {
namespace {

using nlohmann::json;
constexpr const char* kID = "0123456789abcdef0123456789abcdef";

// Parses the text that payload() returns, so the tests check what was really serialised. The event
// ID comes from the argument, not from the event.
json sanitised(const json& event) { return json::parse(HostCrashSanitizer::payload(event, kID)); }

// Puts the decimal index into the address text: frame 0 is "0x1000", frame 50 is "0x1050". A test
// can read from an address which frame was kept.
json frames(int count) {
  json list = json::array();
  for (int i = 0; i < count; ++i) list.push_back({{"instruction_addr", "0x" + std::to_string(1000 + i)}});
  return list;
}

TEST(CrashSanitizer, EmptyEventGivesTheSixKeys) {
  const json out = sanitised(json::object());
  // Comparing the whole object also proves that no further key appears, and that empty lists are
  // written and not left out.
  EXPECT_EQ(out, (json{{"event_id", kID},
                       {"platform", "native"},
                       {"level", "fatal"},
                       {"exception", {{"values", json::array()}}},
                       {"threads", {{"values", json::array()}}},
                       {"debug_meta", {{"images", json::array()}}}}));
  // Indented, keys sorted.
  const std::string bytes = HostCrashSanitizer::payload(json::object(), kID);
  // Checked on the text, because a parsed object no longer tells in which order its keys were
  // written.
  EXPECT_LT(bytes.find("\"debug_meta\""), bytes.find("\"event_id\""));
  EXPECT_NE(bytes.find("\n  \"level\": \"fatal\""), std::string::npos);
}

TEST(CrashSanitizer, ExceptionsKeepOnlyTheirKindAndAtMostFour) {
  json values = json::array();
  for (const char* type : {"SIGSEGV", "EXC_BAD_ACCESS", "sigabrt", "SIGBUS", "SIGFPE"}) {
    values.push_back({{"type", type}, {"value", "/home/user/SecretTitle.dsl"}, {"module", "x"}});
  }
  // The third value loses its type, so index 2 covers a missing type and index 1 a name that is
  // not accepted; both become "Native crash". The fifth value, SIGFPE, falls to the limit of four.
  values[2].erase("type");
  const json out = sanitised({{"exception", {{"values", values}}}, {"message", "zxqvtarn"}, {"user", {{"id", 1}}}});
  const auto& exceptions = out["exception"]["values"];
  ASSERT_EQ(exceptions.size(), 4u);
  EXPECT_EQ(exceptions[0]["type"], "SIGSEGV");
  EXPECT_EQ(exceptions[1]["type"], "Native crash");
  EXPECT_EQ(exceptions[2]["type"], "Native crash");
  EXPECT_EQ(exceptions[3]["type"], "SIGBUS");
  // Equality of the whole entry shows that value and module are gone and that the mechanism is
  // added by the sanitiser.
  EXPECT_EQ(exceptions[0], (json{{"type", "SIGSEGV"}, {"mechanism", {{"type", "generic"}, {"handled", false}}}}));
  // Searches the complete output, so the two marker words would be found under any key.
  const std::string text = out.dump();
  EXPECT_EQ(text.find("zxqvtarn"), std::string::npos);
  EXPECT_EQ(text.find("SecretTitle"), std::string::npos);
}

TEST(CrashSanitizer, FirstCrashedThreadWithTheLastHundredFrames) {
  // The second thread is the first crashed one. The third has crashed too and must be ignored,
  // which its single frame would reveal.
  const json threads = json::array({
      {{"crashed", false}, {"stacktrace", {{"frames", frames(3)}}}},
      {{"crashed", true}, {"name", "worker"}, {"stacktrace", {{"frames", frames(150)}}}},
      {{"crashed", true}, {"stacktrace", {{"frames", frames(1)}}}},
  });
  const json out = sanitised({{"threads", {{"values", threads}}}});
  ASSERT_EQ(out["threads"]["values"].size(), 1u);
  const json& stack = out["threads"]["values"][0]["stacktrace"]["frames"];
  ASSERT_EQ(stack.size(), 100u);
  // Of 150 frames the last 100 stay, indices 50 to 149, hence 0x1050 to 0x1149.
  EXPECT_EQ(stack.front()["instruction_addr"], "0x1050");
  EXPECT_EQ(stack.back()["instruction_addr"], "0x1149");
  EXPECT_FALSE(out["threads"]["values"][0].contains("name"));

  // The flag must be a JSON boolean; the text "true" does not count, so no thread is chosen.
  const json stringly = sanitised({{"threads", {{"values", json::array({{{"crashed", "true"}}})}}}});
  EXPECT_TRUE(stringly["threads"]["values"].empty());
}

TEST(CrashSanitizer, InvalidAddressesAreDroppedFieldByField) {
  const json input = json::array({
      {{"instruction_addr", "0x12345678901234567"}},                            // 17 digits
      {{"instruction_addr", 4096}},                                              // a number
      {{"instruction_addr", "0Xabc"}, {"image_addr", "0x7f00"}},                 // upper-case prefix
      {{"instruction_addr", "0xABCdef"}, {"symbol_addr", "0x"}, {"function", "f"}},
  });
  const json stack{{"frames", input}};
  const json out = HostCrashSanitizer::stack(&stack);
  // The first two frames have no valid field left and vanish. The third keeps its image address
  // although its instruction address is refused, and the fourth loses the address without digits
  // and the function name. Upper-case digits after "0x" are accepted and kept as they are.
  EXPECT_EQ(out, (json{{"frames", json::array({{{"image_addr", "0x7f00"}}, {{"instruction_addr", "0xABCdef"}}})}}));
  // A null stack gives an empty object, without even a list of frames.
  EXPECT_EQ(HostCrashSanitizer::stack(nullptr), json::object());
}

TEST(CrashSanitizer, ImagesNeedAUuidAndAnAddress) {
  const std::string uuid = "c0ffee00-1234-5678-9abc-def012345678";
  json images = json::array({
      {{"debug_id", uuid}, {"image_addr", "0x1000"}, {"image_size", 4096}, {"arch", "x86_64"}, {"code_file", "/usr/bin/x"}},
      {{"debug_id", "not-a-uuid"}, {"image_addr", "0x1000"}},
      {{"debug_id", uuid}},
      {{"debug_id", uuid}, {"image_addr", "0x2000"}, {"image_size", -1}, {"arch", "armv7"}},
      {{"debug_id", uuid}, {"image_addr", "0x3000"}, {"arch", "aarch64"}},
  });
  const json out = sanitised({{"debug_meta", {{"images", images}}}});
  const json& kept = out["debug_meta"]["images"];
  // Five images go in: the second fails on its ID and the third has no address, so three are left.
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0], (json{{"type", "elf"}, {"debug_id", uuid}, {"image_addr", "0x1000"}, {"image_size", 4096}, {"arch", "x86_64"}}));
  // A bad size or an unknown architecture costs the image that field, not its place in the list.
  EXPECT_EQ(kept[1], (json{{"type", "elf"}, {"debug_id", uuid}, {"image_addr", "0x2000"}}));
  EXPECT_EQ(kept[2]["arch"], "aarch64");

  json many = json::array();
  // All 301 entries are alike, so the result of 300 also shows that equal images are not merged.
  for (int i = 0; i < 301; ++i) many.push_back({{"debug_id", uuid}, {"image_addr", "0x1"}});
  EXPECT_EQ(sanitised({{"debug_meta", {{"images", many}}}})["debug_meta"]["images"].size(), 300u);
}

// The store sanitises again when it reads, so a second pass must give the same bytes or a report
// would change after it was captured.
TEST(CrashSanitizer, SanitisingTwiceChangesNothing) {
  const json event{{"exception", {{"values", json::array({{{"type", "SIGABRT"}, {"stacktrace", {{"frames", frames(5)}}}}})}}},
                   {"threads", {{"values", json::array({{{"crashed", true}}})}}}};
  const std::string once = HostCrashSanitizer::payload(event, kID);
  EXPECT_EQ(HostCrashSanitizer::payload(json::parse(once), kID), once);
}

TEST(CrashEnvelope, FramesTheExactEventBytes) {
  // The event is not JSON here, which shows that framing takes the bytes as they are and does not
  // parse them.
  const HostPendingCrash crash{kID, std::string(1234, 'x')};
  const std::string envelope = crash.envelope();
  // Two header lines come before the event. The length counts the 1234 event bytes, not the line
  // break that follows them.
  const std::string head = std::string(R"({"event_id":")") + kID + "\"}\n" + R"({"type":"event","length":1234})" + "\n";
  EXPECT_EQ(envelope, head + std::string(1234, 'x') + "\n");
}

TEST(CrashEnvelope, PreviewReplacesInvalidUtf8ButTheEnvelopeKeepsIt) {
  // The literals are split because b and c are hex digits and would otherwise be read as part of
  // the escape before them. FF can never occur in UTF-8, E2 82 is a three-byte character cut
  // short, and C3 A9 is valid.
  const HostPendingCrash crash{kID, "a\xFF" "b\xE2\x82" "c\xC3\xA9"};
  EXPECT_NE(crash.envelope().find("a\xFF" "b"), std::string::npos);
  const std::string preview = crash.preview();
  // EF BF BD is the replacement character. The two bytes cut short give one replacement together,
  // not one each, and the valid pair stays.
  EXPECT_NE(preview.find("a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xC3\xA9"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::crash
