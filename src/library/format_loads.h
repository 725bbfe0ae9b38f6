// The load column of the format table: how a file of each format becomes a dictionary source
// with its companion files.
//
// A load opens the file with the format's reader under the caller's opening context (its stop
// token, progress, pool and block store). Only the main reader's error leaves a load; a missing
// or unreadable companion (DSL resource archive, MDict resource file, style sheet) only leaves
// the companion out.
//
// Self-indexed formats (StarDict, dictd, Sdict, Slob, ZIM) carry their own headword index and
// always open their file, with opening snapshots (dict/opening_cache.h) where their reader keeps
// them: the folder the caller's context names, else an OpeningCacheFolder on
// storage.openingsDirectory() (R/Openings) whenever the storage root resolves, whatever the
// index switches say (they have no body index to start from). Without a storage root no
// snapshot is read or written. A snapshot only shortens the opening: the answers are the same.
// The others load index-first: when `request.indexingEnabled` is on and the body
// index of `request.indexKey` exists and is fresh for the dictionary (checked read-only; a load
// never creates, repairs or deletes an index file), the dictionary is served from it without
// parsing its file:
//   DSL                       IndexBackedDSLSource (the .dsl is not opened at all)
//   XDXF, TEI, LSD, Babylon,  IndexBackedXMLSource with the stored title (else the file name
//   WordNet                   without its last extension), no language pair
//   Apple bundle              IndexBackedXMLSource; css from the index, resources served from the
//                             bundle's resource folder; the index is stamped by Body.data, so an
//                             edit inside the bundle makes it stale
//   MDict                     the reader opened from its opening snapshot as the self-indexed
//                             formats are (snapshots kept in R/Openings while indexing is on; parsed and a snapshot
//                             kept when there is none yet), else reopened from the stored key and
//                             block tables (only the header is read); index-backed either way.
//                             The .mdd from its stored tables when its stored stamp still matches
//                             the file beside it, else opened in full. Without a fresh body index
//                             the .mdx is opened (and snapshotted) as a self-indexed format.
// Any failure of the index-first attempt falls back silently to the full parse, whose error is
// the load's error.
//
// Companion names are found beside the dictionary: the exact name first, then a name that
// differs only in letter case in the same folder (x.MDD, X.dsl.files.zip).
//
// Every load is stateless and may run on any thread, many at once.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "dict/dictionary_format.h"
#include "dict/dictionary_source.h"
#include "dict/open_context.h"
#include "dict/uuid.h"
#include "library/library_model.h"

namespace tarnwick::library {

class IndexStorage;
class DictionaryIndexStore;

// A request to load one dictionary.
struct LoadSpec {
  dict::Uuid id;
  std::filesystem::path url;
  bool enabled = true;
  bool indexingEnabled = false;
  bool fullTextEnabled = false;
  bool fuzzyEnabled = false;
  bool bodyEnabled = true;
  // False for a one-off opening outside the library (a tool given no storage of its own): it
  // neither reads nor writes snapshots in the storage's R/Openings (a folder named by the
  // context is still used).
  bool openingSnapshots = true;
  // False for a one-off opening outside the library: the record of the last accepted pairing of
  // an index with its data (formats/common/data_fit.h), kept beside the snapshots, is neither
  // read nor written (a record store named by the context is still used). A reload after a
  // replacement reads the files as they are now (no snapshot) but is judged by the record.
  bool pairingRecords = true;
  std::string indexKey;

  LoadSpec withIndexingEnabled(bool on) const {
    LoadSpec copy = *this;
    copy.indexingEnabled = on;
    return copy;
  }
};

struct LoadResult {
  dict::DictionarySourcePtr source;
  DictionaryCompanions companions;
};

using LoadFunction = LoadResult (*)(const LoadSpec& request, const IndexStorage& storage, const dict::OpenContext& context);

namespace FormatLoads {

LoadResult starDict(const LoadSpec&, const IndexStorage&, const dict::OpenContext&);
LoadResult lsd(const LoadSpec&, const IndexStorage&, const dict::OpenContext&);
LoadResult babylon(const LoadSpec&, const IndexStorage&, const dict::OpenContext&);
LoadResult zim(const LoadSpec&, const IndexStorage&, const dict::OpenContext&);
LoadResult slob(const LoadSpec&, const IndexStorage&, const dict::OpenContext&);
LoadResult sdict(const LoadSpec&, const IndexStorage&, const dict::OpenContext&);
LoadResult dsl(const LoadSpec&, const IndexStorage&, const dict::OpenContext&);
LoadResult xdxf(const LoadSpec&, const IndexStorage&, const dict::OpenContext&);
LoadResult tei(const LoadSpec&, const IndexStorage&, const dict::OpenContext&);
LoadResult wordNet(const LoadSpec&, const IndexStorage&, const dict::OpenContext&);
LoadResult mdict(const LoadSpec&, const IndexStorage&, const dict::OpenContext&);
LoadResult dictd(const LoadSpec&, const IndexStorage&, const dict::OpenContext&);
LoadResult apple(const LoadSpec&, const IndexStorage&, const dict::OpenContext&);

}  // namespace FormatLoads

// The file an index of the dictionary at `url` is stamped by: Body.data for an Apple bundle
// (Contents/Resources/Body.data when present, else Contents/Body.data), the file itself
// otherwise.
std::filesystem::path indexStampPath(dict::DictionaryFormat format, const std::filesystem::path& url);

// The folder an Apple bundle's resources are served from: Contents/Resources when Body.data is
// in it, else Contents. Checks nothing else.
std::filesystem::path appleResourcesDirectory(const std::filesystem::path& bundleURL);

// The body index of `request.indexKey` when indexing is on for the request and the index exists, opens
// as our schema and is fresh for `stampedSource`; nothing otherwise. The freshness test opens
// the file read-only; the store returned has its own connection. Never throws.
std::shared_ptr<DictionaryIndexStore> openFreshBodyIndex(const LoadSpec& request, const IndexStorage& storage,
                                                         const std::filesystem::path& stampedSource);

// The companion beside `path` named `name`: that exact name when a regular file has it, else the
// first regular file in the same folder whose name equals it without regard to ASCII letter case
// (in name order, so the answer does not depend on the folder's listing order). Never throws.
std::optional<std::filesystem::path> findCompanion(const std::filesystem::path& folder, const std::string& name);

}  // namespace tarnwick::library
