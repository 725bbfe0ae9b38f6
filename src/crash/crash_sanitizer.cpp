/*
 * Rebuilds a crash event from known fields that pass a check, and frames the result for sending
 * and for showing. payload() starts from empty JSON and reads the input through member(),
 * objects() and string(), which turn a missing or wrongly typed value into null, an empty list or
 * nothing, so odd input thins the output instead of raising an error. HostPendingCrash holds the
 * resulting bytes with their id. preview() works on what envelope() returns, so the text shown and
 * the bytes posted share one source.
 */
#include "crash/crash_sanitizer.h"

#include <algorithm>

#include "runtime/uuid.h"

namespace tarnwick::crash {
namespace {

using nlohmann::json;

// The member `key` of an object, or null when `value` is no object or lacks it.
const json* member(const json* value, std::string_view key) {
  // Accepting null lets lookups be nested: when "exception" is missing, member(member(&event,
  // "exception"), "values") is null as well.
  if (!value || !value->is_object()) return nullptr;
  const auto found = value->find(key);
  return found == value->end() ? nullptr : &*found;
}

// The objects of a list; an empty list when `value` is no list. Entries that are no objects are
// kept out, so a list of mixed values counts as the objects it holds.
std::vector<const json*> objects(const json* value) {
  // The pointers lead into the input, which must outlive this list and stay unchanged.
  std::vector<const json*> out;
  if (!value || !value->is_array()) return out;
  for (const auto& entry : *value) {
    if (entry.is_object()) out.push_back(&entry);
  }
  return out;
}

std::optional<std::string> string(const json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

bool isCrashKind(std::string_view type) {
  return std::find(std::begin(kCrashKinds), std::end(kCrashKinds), type) != std::end(kCrashKinds);
}

bool isArchitecture(std::string_view arch) {
  return std::find(std::begin(kArchitectures), std::end(kArchitectures), arch) != std::end(kArchitectures);
}

// Appends one code point as UTF-8.
void appendReplacement(std::string& out) { out += "\xEF\xBF\xBD"; }

}  // namespace

std::optional<std::string> HostCrashSanitizer::hex(const json* value) {
  const auto text = string(value);
  // The lower limit of three refuses a bare "0x", which the digit test alone would pass because
  // its range would be empty.
  if (!text || text->size() < 3 || text->size() > 18 || text->compare(0, 2, "0x") != 0) return std::nullopt;
  const bool digits = std::all_of(text->begin() + 2, text->end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
  return digits ? text : std::nullopt;
}

json HostCrashSanitizer::stack(const json* value) {
  const auto frames = objects(member(value, "frames"));
  // With 130 frames `first` is 30 and frames 30 to 129 stay. Lists run outermost first, so these
  // are the ones nearest the crash. The cut comes before the address checks, so a frame dropped
  // below is not replaced by an older one.
  const std::size_t first = frames.size() > kMaxFrames ? frames.size() - kMaxFrames : 0;
  json out = json::array();
  for (std::size_t i = first; i < frames.size(); ++i) {
    json frame = json::object();
    for (const char* key : {"instruction_addr", "image_addr", "symbol_addr"}) {
      if (auto address = hex(member(frames[i], key))) frame[key] = *address;
    }
    if (!frame.empty()) out.push_back(std::move(frame));
  }
  // An empty object, not an empty list, lets payload() see with empty() that it should leave
  // "stacktrace" out.
  if (out.empty()) return json::object();
  return json{{"frames", std::move(out)}};
}

std::string HostCrashSanitizer::payload(const json& event, std::string_view id) {
  json exceptions = json::array();
  const auto inputExceptions = objects(member(member(&event, "exception"), "values"));
  for (std::size_t i = 0; i < inputExceptions.size() && i < kMaxExceptions; ++i) {
    const auto type = string(member(inputExceptions[i], "type"));
    // An exception with a missing or unknown type is kept under the general kind. The mechanism is
    // fixed text and takes nothing from the input.
    json exception{{"type", type && isCrashKind(*type) ? *type : std::string(kOtherCrashKind)},
                   {"mechanism", {{"type", "generic"}, {"handled", false}}}};
    json frames = stack(member(inputExceptions[i], "stacktrace"));
    if (!frames.empty()) exception["stacktrace"] = std::move(frames);
    exceptions.push_back(std::move(exception));
  }

  json threads = json::array();
  for (const json* thread : objects(member(member(&event, "threads"), "values"))) {
    const json* crashed = member(thread, "crashed");
    // Only the JSON boolean true counts, not 1 or "true". The type is tested first because
    // get<bool>() throws on other types.
    if (!crashed || !crashed->is_boolean() || !crashed->get<bool>()) continue;
    json output{{"crashed", true}};
    json frames = stack(member(thread, "stacktrace"));
    if (!frames.empty()) output["stacktrace"] = std::move(frames);
    threads.push_back(std::move(output));
    break;
  }

  json images = json::array();
  const auto inputImages = objects(member(member(&event, "debug_meta"), "images"));
  // The limit covers the first 300 input entries, not the accepted ones, so a rejected image uses
  // up a place.
  for (std::size_t i = 0; i < inputImages.size() && i < kMaxImages; ++i) {
    const auto debugID = string(member(inputImages[i], "debug_id"));
    if (!debugID || debugID->size() != 36 || !runtime::Uuid::parse(*debugID)) continue;
    const auto address = hex(member(inputImages[i], "image_addr"));
    if (!address) continue;
    json image{{"type", std::string(kImageType)}, {"debug_id", *debugID}, {"image_addr", *address}};
    const json* size = member(inputImages[i], "image_size");
    // nlohmann stores a number built from a signed type as signed even when it is positive, so
    // both kinds are accepted. A negative value would wrap to a huge size; it is left out and the
    // image stays.
    if (size && (size->is_number_unsigned() || (size->is_number_integer() && size->get<std::int64_t>() >= 0))) {
      image["image_size"] = size->get<std::uint64_t>();
    }
    if (const auto arch = string(member(inputImages[i], "arch")); arch && isArchitecture(*arch)) image["arch"] = *arch;
    images.push_back(std::move(image));
  }

  const json out{{"event_id", std::string(id)},
                 {"platform", std::string(kPlatform)},
                 {"level", "fatal"},
                 {"exception", {{"values", std::move(exceptions)}}},
                 {"threads", {{"values", std::move(threads)}}},
                 {"debug_meta", {{"images", std::move(images)}}}};
  // The default nlohmann object sorts its keys, so the order in which members were set above does
  // not change the bytes.
  return out.dump(2);
}

std::string HostPendingCrash::envelope() const {
  std::string out;
  // The fixed framing takes 44 characters, which leaves 20 for the length, as many digits as the
  // largest 64-bit number has.
  out.reserve(event.size() + id.size() + 64);
  out += R"({"event_id":")";
  // The id is inserted without JSON escaping, so it must hold no quote, backslash or control
  // character.
  out += id;
  out += "\"}\n";
  out += R"({"type":"event","length":)";
  // The length counts bytes, not characters, and leaves out the newline that follows the event.
  out += std::to_string(event.size());
  out += "}\n";
  out += event;
  out += '\n';
  return out;
}

std::string HostPendingCrash::preview() const {
  const std::string bytes = envelope();
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The length of a well-formed sequence starting here, or 0 (one U+FFFD per maximal
    // ill-formed subpart, as the Unicode standard recommends).
    std::size_t length = 0;
    // These bounds apply to the second byte only. They shut out overlong forms (after E0 and F0),
    // surrogates (after ED) and values above U+10FFFF (after F4).
    unsigned char low = 0x80, high = 0xBF;
    // Stray continuation bytes, C0, C1 and F5 upwards match no branch, so the length stays 0.
    if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c >= 0xE0 && c <= 0xEF) { length = 3; if (c == 0xE0) low = 0xA0; if (c == 0xED) high = 0x9F; }
    else if (c >= 0xF0 && c <= 0xF4) { length = 4; if (c == 0xF0) low = 0x90; if (c == 0xF4) high = 0x8F; }
    if (length == 0) {
      appendReplacement(out);
      ++i;
      continue;
    }
    std::size_t taken = 1;
    bool good = true;
    // For E2 82 41 the loop stops with `taken` at 2: one U+FFFD stands for the first two bytes,
    // and 41 is then read afresh as "A".
    for (; taken < length; ++taken) {
      if (i + taken >= n) { good = false; break; }
      const unsigned char next = p[i + taken];
      const unsigned char lo = taken == 1 ? low : 0x80, hi = taken == 1 ? high : 0xBF;
      if (next < lo || next > hi) { good = false; break; }
    }
    if (good) out.append(bytes, i, length);
    else appendReplacement(out);
    // `taken` is at least 1, so the outer loop moves on even after a bad sequence.
    i += taken;
  }
  return out;
}

}  // namespace tarnwick::crash
