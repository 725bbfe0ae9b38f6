/*
 * Records a fatal signal into a file opened beforehand, then lets the process die by that same
 * signal. Installation does everything that is not allowed in a signal handler: it opens the file,
 * lists the loaded images, loads the unwinder and sets the alternate stack, and only then installs
 * the handlers. When a signal arrives, handleCrash() fills the static record from the saved
 * registers, the call stack and the active image table, writes it and re-raises. Ordinary code and
 * the handler share state only through the statics below.
 */
#include "crash/crash_capture.h"

#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <random>
#include <string>

#include "crash/crash_store.h"
#include "crash/raw_crash_record.h"

namespace tarnwick::crash {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kAlternateStackBytes = 256 * 1024;

// Everything the handler touches is static storage, set before the handlers are installed.
int recordFile = -1;
std::string recordPath;  // read only outside the handler
RawCrashRecord record;
// One table is read by the handler while the other is free to be refilled; activeTable says which
// is which, and imageCounts is indexed the same way.
RawImage imageTables[2][kRawImageLimit];
std::uint32_t imageCounts[2] = {0, 0};
std::atomic<int> activeTable{0};
// Set by the first crash and not cleared again, so later entries into the handler leave the record
// alone.
std::atomic<bool> handling{false};
std::atomic<bool> fromTerminate{false};
// Parallel to kSignals: slot i holds the action that signal i had before installation, for
// finishCrashCapture() to put back.
struct sigaction previous[std::size(kSignals)];
alignas(16) unsigned char alternateStack[kAlternateStackBytes];
bool installed = false;

// ---- start-up, ordinary code -------------------------------------------------------------

struct ImageScan {
  RawImage* table;
  std::uint32_t count;
};

// Walks the notes of one mapped PT_NOTE segment until it meets the GNU build id. Name and
// descriptor are each padded to 4 bytes: with a 12-byte header, a 4-byte name and a 20-byte
// descriptor, the descriptor starts at offset 16 and the next note at 36. If no build id is found,
// buildIDSize is left as it was.
void readBuildID(const dl_phdr_info* info, const ElfW(Phdr)& header, RawImage& image) {
  auto cursor = static_cast<std::uintptr_t>(info->dlpi_addr + header.p_vaddr);
  const std::uintptr_t end = cursor + header.p_memsz;
  while (cursor + sizeof(ElfW(Nhdr)) <= end) {
    const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(cursor);
    const std::uintptr_t name = cursor + sizeof(ElfW(Nhdr));
    const std::uintptr_t descriptor = name + ((note->n_namesz + 3) & ~3u);
    const std::uintptr_t next = descriptor + ((note->n_descsz + 3) & ~3u);
    // Tested before the name or descriptor is read: a note must end inside the segment and move
    // the cursor forward, otherwise the walk could read past the end or fail to advance.
    if (next > end || next <= cursor) return;
    if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(reinterpret_cast<const void*>(name), "GNU", 4) == 0) {
      image.buildIDSize = std::min<std::uint32_t>(note->n_descsz, kBuildIDLimit);
      std::memcpy(image.buildID, reinterpret_cast<const void*>(descriptor), image.buildIDSize);
      return;
    }
    cursor = next;
  }
}

// Called by dl_iterate_phdr() once per loaded object; a non-zero return ends the iteration, which
// is how a full table stops it.
int scanImage(dl_phdr_info* info, std::size_t, void* data) {
  auto& scan = *static_cast<ImageScan*>(data);
  if (scan.count >= kRawImageLimit) return 1;
  RawImage image;
  std::uint64_t low = UINT64_MAX, high = 0;
  bool executable = false;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type == PT_LOAD) {
      low = std::min<std::uint64_t>(low, header.p_vaddr);
      high = std::max<std::uint64_t>(high, header.p_vaddr + header.p_memsz);
      executable = executable || (header.p_flags & PF_X) != 0;
    } else if (header.p_type == PT_NOTE && image.buildIDSize == 0) {
      readBuildID(info, header, image);
    }
  }
  // Objects without executable code, a build id or a loadable range are passed over and take up no
  // slot.
  if (!executable || image.buildIDSize == 0 || low >= high) return 0;
  // Program headers hold addresses relative to the load base. For a base of 0x7000 and segments
  // spanning 0x1000 to 0x5000, start is 0x8000 and size 0x4000.
  image.start = info->dlpi_addr + low;
  image.size = high - low;
  scan.table[scan.count++] = image;
  return 0;
}

void terminateWithAbort() {
  // Must precede abort(), since the SIGABRT handler reads this flag while filling the record.
  fromTerminate.store(true);
  std::abort();
}

// ---- the handler: async-signal-safe only ---------------------------------------------------

void fillRegisters(void* context) {
  const auto* ucontext = static_cast<const ucontext_t*>(context);
  if (!ucontext) return;
#if defined(__x86_64__)
  record.architecture = RawArchitecture::x86_64;
  record.instructionPointer = static_cast<std::uint64_t>(ucontext->uc_mcontext.gregs[REG_RIP]);
  record.stackPointer = static_cast<std::uint64_t>(ucontext->uc_mcontext.gregs[REG_RSP]);
  record.framePointer = static_cast<std::uint64_t>(ucontext->uc_mcontext.gregs[REG_RBP]);
#elif defined(__aarch64__)
  record.architecture = RawArchitecture::aarch64;
  record.instructionPointer = ucontext->uc_mcontext.pc;
  record.stackPointer = ucontext->uc_mcontext.sp;
  record.framePointer = ucontext->uc_mcontext.regs[29];
#endif
}

void fillFrames() {
  // The unwinder was loaded at start-up; backtrace() here walks the handler's frames, the signal
  // frame and then the crashed thread's. Keep the crashing instruction and what follows it.
  static void* raw[kRawFrameLimit];
  const int count = ::backtrace(raw, static_cast<int>(kRawFrameLimit));
  int first = -1;
  for (int i = 0; i < count; ++i) {
    if (reinterpret_cast<std::uint64_t>(raw[i]) == record.instructionPointer) {
      first = i;
      break;
    }
  }
  std::uint32_t n = 0;
  // The crashing instruction was not among the unwound addresses, so it is put first and the whole
  // trace follows, handler frames included. In the normal case, a trace of h, s, X, Y with X as
  // the instruction pointer is stored as X, Y.
  if (first < 0) {
    if (record.instructionPointer != 0) record.frames[n++] = record.instructionPointer;
    first = 0;
  }
  for (int i = first; i < count && n < kRawFrameLimit; ++i) record.frames[n++] = reinterpret_cast<std::uint64_t>(raw[i]);
  record.frameCount = n;
}

// Continues after a short write and retries one interrupted by a signal; any other failure gives
// up quietly, as a handler has nobody to report to.
void writeAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

void reraise(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  // Blocked while the handler runs: delivered with the default action as the handler returns (a
  // hardware fault also repeats when its instruction runs again).
  ::raise(signal);
}

void handleCrash(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  // exchange() returns the old value, so only the first crash gets through, even when two threads
  // arrive together.
  if (!handling.exchange(true) && recordFile >= 0) {
    std::memcpy(record.magic, kRawRecordMagic, sizeof record.magic);
    record.version = kRawRecordVersion;
    record.size = sizeof(RawCrashRecord);
    record.signal = signal;
    record.code = info ? info->si_code : 0;
    record.faultAddress = info ? reinterpret_cast<std::uint64_t>(info->si_addr) : 0;
    record.flags = fromTerminate.load() ? std::uint32_t{kFromTerminate} : std::uint32_t{0};
    // Must run before fillFrames(), which searches the trace for the instruction pointer stored
    // here.
    fillRegisters(context);
    fillFrames();
    // Loaded once, so that the count and the images are taken from the same table.
    const int table = activeTable.load();
    record.imageCount = imageCounts[table];
    std::memcpy(record.images, imageTables[table], sizeof(RawImage) * record.imageCount);
    writeAll(recordFile, &record, sizeof record);
  }
  errno = savedErrno;
  reraise(signal);
}

}  // namespace

void refreshLoadedImages() {
  const int inactive = 1 - activeTable.load();
  ImageScan scan{imageTables[inactive], 0};
  ::dl_iterate_phdr(&scanImage, &scan);
  imageCounts[inactive] = scan.count;
  // Publishes the new table. Both the images and their count have to be in place before this
  // store, because a crash on another thread may read them right after it.
  activeTable.store(inactive);
}

bool installCrashCapture(const std::filesystem::path& rawFolder) {
  if (installed) return true;
  try {
    makePrivateFolders(rawFolder);
  } catch (const std::exception&) {
    return false;
  }
  std::random_device random;
  const std::string name = std::to_string(::getpid()) + "-" + std::to_string(random()) + ".crash";
  recordPath = (rawFolder / name).string();
  // O_EXCL makes the open fail if the name already exists, so an earlier record is not
  // overwritten, and O_CLOEXEC keeps the descriptor out of programs started later.
  recordFile = ::open(recordPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (recordFile < 0) return false;
  ::flock(recordFile, LOCK_EX | LOCK_NB);

  refreshLoadedImages();
  void* warm[4];
  ::backtrace(warm, 4);  // loads the unwinder now, not inside the handler

  // Has to be registered before the handlers, which ask for it with SA_ONSTACK: after a stack
  // overflow the normal stack has no room left for a handler.
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  ::sigaltstack(&stack, nullptr);

  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction action {};
    action.sa_sigaction = &handleCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // The signal being handled is blocked automatically, the others are not. A SIGSEGV inside the
    // SIGABRT handler therefore enters handleCrash() again, finds handling set and goes straight
    // to reraise().
    sigemptyset(&action.sa_mask);
    ::sigaction(kSignals[i], &action, &previous[i]);
  }
  std::set_terminate(&terminateWithAbort);
  installed = true;
  return true;
}

void finishCrashCapture() {
  if (!installed) return;
  // The old actions return before the file is closed, so these handlers cannot write to a closed
  // or reused descriptor.
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
  ::unlink(recordPath.c_str());
  ::close(recordFile);
  recordFile = -1;
  installed = false;
}

bool crashCaptureInstalled() { return installed; }

}  // namespace tarnwick::crash
