// writeFileAtomically: the one way a whole file is saved — a backup export, a settings suite, a
// crash record, a diagnostic report, the registry's side files.
//
// A target that is a symbolic link (a file the user keeps in a linked folder, a settings file a
// dotfile manager links) is saved through it: the file the link names (through every link of a
// chain) is the one replaced, in its own folder, and the link stays (`throughLink`; a file of our
// own folders leaves it off, so a link planted there is replaced, never followed).
//
// The bytes go to a new temporary file beside the target (".<name>.<pid>-<serial>-<n>.tmp",
// created exclusively, never through a link, its name cut so that the whole stays within
// NAME_MAX for the longest legal target name), which is given its room first (fallocate, so a full disk
// says so before a byte is written), written whole with every short write continued, flushed
// (fsync: a full disk or an I/O error that a write only deferred is caught here), closed with the
// close checked, and only then renamed over the target; the folder is flushed after the rename
// so the new name survives a power cut. At every failed step the temporary file is removed and
// the target is left exactly as it was: a reader sees the old file whole or the new one whole,
// never a part, and a full disk never turns an existing file into an empty one. Temporary files
// of the same target left by a process that was killed mid-save (ours by their name, their
// process gone, locked by no one) are removed by the next save.
//
// A folder that refuses the temporary file (no write permission on it, though the file itself may
// be written: a folder of mode 555 holding a writable file) gets the bytes written into the target
// in place instead: the room first, then the bytes, the length cut to them, flushed. A failure
// there may leave the file part written; the failure names the folder that refused, so the user
// can give it write permission.
//
// The new file's permissions: `mode` when given (a private file: 0600), else the existing
// target's, else those of a new file under the process's umask (0666 less the umask).
//
// Toolkit-free, thread-safe, never throws; the failure says which step failed and the system's
// reason (strerror: "No space left on device").
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::base {

struct AtomicWriteOptions {
  // The new file's permissions; none: the existing target's, else 0666 less the umask.
  std::optional<mode_t> mode;
  // Whether the file and its folder are flushed to the disk (fsync). A cache that can be made
  // again may leave it off; the write and the close are checked all the same.
  bool durable = true;
  // Whether a target that is a symbolic link is saved through it (see above).
  bool throughLink = true;
};

struct AtomicWriteFailure {
  enum class Step { create, write, flush, close, replace };
  Step step = Step::write;
  int error = 0;  // errno
  // The folder that refused the temporary file or the rename (the folder of the file a link
  // names, for a save through it); empty when the step failed on the file itself.
  std::filesystem::path folder;

  // The system's words for `error`, e.g. "No space left on device".
  std::string reason() const;
  // "cannot write <file name>: No space left on device" — for a log; " (in <folder>)" when a folder refused.
  std::string describe(const std::filesystem::path& target) const;

  friend bool operator==(const AtomicWriteFailure&, const AtomicWriteFailure&) = default;
};

// Saves `bytes` as the whole content of `target` (see above); nothing on success.
std::optional<AtomicWriteFailure> writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                                                      const AtomicWriteOptions& options = {}) noexcept;

}  // namespace tarnwick::base
