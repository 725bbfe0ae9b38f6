// RawCrashRecord: the fixed binary record the crash handler writes when the process dies of a
// signal, read back at the next start (crash_recovery.h). It holds numbers only — the signal, its
// code, the fault address, a few registers, the return addresses of the crashed thread and the
// executable images loaded at the time (load address, size, GNU build id) — and never a path or
// a name: a copy of the process's memory map would list every memory-mapped dictionary file.
//
// Layout: the struct below as the machine lays it out (native byte order, the program that writes
// it is the one that reads it); the whole record is written with one write(). `magic`, `version`
// and `size` must match exactly, and the counts are clamped to the arrays, so a damaged or foreign
// file is refused without reading past it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick::crash {

inline constexpr std::size_t kRawFrameLimit = 128;
inline constexpr std::size_t kRawImageLimit = 256;
inline constexpr std::size_t kBuildIDLimit = 32;
inline constexpr char kRawRecordMagic[8] = {'T', 'W', 'C', 'R', 'A', 'S', 'H', '1'};
inline constexpr std::uint32_t kRawRecordVersion = 1;

enum class RawArchitecture : std::uint32_t { unknown = 0, x86_64 = 1, aarch64 = 2 };
enum RawCrashFlags : std::uint32_t { kFromTerminate = 1 };  // std::terminate led to the abort

struct RawImage {
  std::uint64_t start = 0;  // load address of the image's first segment
  std::uint64_t size = 0;   // bytes from `start` to the end of its last loadable segment
  std::uint8_t buildID[kBuildIDLimit] = {};
  std::uint32_t buildIDSize = 0;
  std::uint32_t reserved = 0;
};

struct RawCrashRecord {
  char magic[8] = {};
  std::uint32_t version = 0;
  std::uint32_t size = 0;  // sizeof(RawCrashRecord)
  std::int32_t signal = 0;
  std::int32_t code = 0;
  std::uint32_t flags = 0;
  RawArchitecture architecture = RawArchitecture::unknown;
  std::uint64_t faultAddress = 0;
  std::uint64_t instructionPointer = 0;
  std::uint64_t stackPointer = 0;
  std::uint64_t framePointer = 0;
  std::uint32_t frameCount = 0;  // frames[0] is the crashing instruction, then its callers
  std::uint32_t imageCount = 0;
  std::uint64_t frames[kRawFrameLimit] = {};
  RawImage images[kRawImageLimit] = {};
};

}  // namespace tarnwick::crash
