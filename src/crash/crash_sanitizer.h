// HostCrashSanitizer and HostPendingCrash: a crash event reduced to its content-free fields, and
// the exact bytes a review shows and a send posts.
//
// payload(event, id) rebuilds an event from scratch: the kinds of at most 4 exceptions (a signal
// name, or "Native crash"), the last 100 frames of the first crashed thread (only the three address
// fields, each "0x" and 1–16 hex digits), and at most 300 loaded ELF images (debug identifier as a
// UUID, load address, size, architecture "x86_64" or "aarch64"). Everything else of the input —
// messages, names, paths, user fields — is dropped. The output is UTF-8 JSON, indented, keys
// sorted, with the six keys event_id, platform ("native"), level ("fatal"), exception, threads
// and debug_meta always present.
//
// envelope() frames the sanitised event as a one-item envelope:
//   {"event_id":"ID"}\n{"type":"event","length":N}\n<event bytes>\n
// preview() is the envelope as text (invalid UTF-8 shown as U+FFFD); the review window shows it.
//
// Pure functions and a plain value; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnwick::crash {

// The crash kinds that pass unchanged; any other type becomes "Native crash".
inline constexpr std::string_view kCrashKinds[] = {"SIGABRT", "SIGSEGV", "SIGILL", "SIGBUS", "SIGFPE"};
inline constexpr std::string_view kOtherCrashKind = "Native crash";
inline constexpr std::string_view kPlatform = "native";
inline constexpr std::string_view kImageType = "elf";
inline constexpr std::string_view kArchitectures[] = {"x86_64", "aarch64"};
inline constexpr std::size_t kMaxExceptions = 4;
inline constexpr std::size_t kMaxFrames = 100;
inline constexpr std::size_t kMaxImages = 300;

struct HostCrashSanitizer {
  HostCrashSanitizer() = delete;

  // The sanitised event's bytes. Throws only what the JSON writer throws.
  static std::string payload(const nlohmann::json& event, std::string_view id);
  // `value` unchanged when it is a string "0x" + 1..16 hex digits (either case); else nothing.
  static std::optional<std::string> hex(const nlohmann::json* value);
  // The output stack of a stack object: {"frames": [...]} or {} when no frame survives.
  static nlohmann::json stack(const nlohmann::json* value);
};

struct HostPendingCrash {
  std::string id;     // 32 lower-case hex digits in the store
  std::string event;  // the sanitised event's bytes

  std::string envelope() const;
  std::string preview() const;

  friend bool operator==(const HostPendingCrash&, const HostPendingCrash&) = default;
};

}  // namespace tarnwick::crash
