// Recovery of the raw crash records left by crashed runs (crash_capture.h), at the next start.
//
// recoverRawRecords(rawFolder, store): for each "*.crash" file of the folder that no live process
// holds (its flock can be taken):
//   - an empty file (a run that ended without tidying up) is deleted;
//   - a file that is not exactly one RawCrashRecord of this version is deleted (damaged or
//     foreign; never read past its size);
//   - a record becomes a crash event (rawRecordEvent) that the store captures (sanitised, 0600),
//     and the raw file is deleted whether or not the capture succeeded (nothing is retried).
// Returns how many records were captured and how many could not be. A missing folder: nothing.
//
// rawRecordEvent(record): the event the store sanitises — the signal's name as the exception type
// ("SIGSEGV" …), the frames outermost first each with the load address of the image holding it,
// one crashed thread, and the images with their build ids as debug identifiers (the first 16
// bytes of the GNU build id read as a little-endian GUID, the crash-report service's convention
// for ELF) and the architecture. Pure.
//
// Threading: call on one thread at a time (the UI thread at start).
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "crash/crash_store.h"
#include "crash/raw_crash_record.h"

namespace tarnwick::crash {

struct RecoveryResult {
  int captured = 0;
  int failed = 0;
};

RecoveryResult recoverRawRecords(const std::filesystem::path& rawFolder, HostCrashStore& store);
nlohmann::json rawRecordEvent(const RawCrashRecord& record);
// "SIGSEGV", "SIGBUS", "SIGILL", "SIGFPE", "SIGABRT"; "Native crash" for any other number.
std::string signalName(int signal);
// The debug identifier of a GNU build id (zero-padded to 16 bytes).
std::string debugIDOfBuildID(const std::uint8_t* buildID, std::size_t size);

}  // namespace tarnwick::crash
