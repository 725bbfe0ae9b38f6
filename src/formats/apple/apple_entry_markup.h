// The markup of Apple dictionary entries: every entry is a `d:entry` element of XHTML-like
// markup mixed with elements of the bundle's "d:" namespace.
//
// entryToHTML removes every tag whose element name starts with "d:" (opening, closing and
// empty tags; the text between them stays) and every namespace declaration (" xmlns=…" or
// " xmlns:p=…" with the white space before it), and wraps the rest in
// <div class="apple_entry">…</div>. Links, pictures, entities and classes pass unchanged.
//
// scanEntries finds entries without the keyword index: it walks Body.data's sections, cuts
// every `d:entry` element out of their text (each up to the first "</d:entry>" after it) and
// keeps those with a non-empty `d:title` attribute, whose entity-decoded value is the headword.
// A bad section (unreadable payload length, too short, past the end, failed inflation) is
// skipped; a bad section length ends the walk. The scan keeps at most kMaxScannedBytes of HTML
// in all and stops there.
//
// Pure functions; safe from any thread; nothing throws.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "codec/data_store.h"
#include "formats/apple/apple_heap.h"

namespace tarnwick::apple {

inline constexpr std::uint64_t kMaxScannedBytes = 1'073'741'824;

struct ScannedEntry {
  std::string headword;
  std::string html;
};

namespace AppleEntryMarkup {

std::string entryToHTML(std::string_view entry);

// Entries of Body.data in file order. `range` is the heap's address range (nothing: no entries).
// A compressed section inflating past what its bytes plausibly hold (codec::Gzip::plausibleTextSize)
// is a decompression bomb and gives nothing; `bombs`, when given, counts such sections.
// Throws base::OperationCancelled when `stop` is asked to stop (checked at every section).
std::vector<ScannedEntry> scanEntries(const codec::ByteSource& body, std::optional<HeapRange> range,
                                      bool compressed, std::stop_token stop = {}, std::uint64_t* bombs = nullptr);

// The first `d:entry` element of `text` from `from` on: the offset of its "<d:entry" and its
// length through "</d:entry>". Nothing when there is none.
struct ElementSpan {
  std::size_t offset;
  std::size_t length;
};
std::optional<ElementSpan> findEntryElement(std::string_view text, std::size_t from);

}  // namespace AppleEntryMarkup
}  // namespace tarnwick::apple
