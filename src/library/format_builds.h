// The index-build columns of the format table: how the body index of a dictionary of each
// format is built.
//
// `buildBodyIndex(request, storage, pool, lifetime)` returns at once, without failing, the
// progress stream of one build (indexes/index_build.h) running on `pool` at user-initiated
// priority; when `lifetime` is given the build joins it before the call returns and leaves it
// when the stream has ended. The build:
//   1. checks for cancellation and parses the file again with the format's reader; a DSL build
//      instead reuses `loaded` (the library's source of the dictionary, may be null) when that is
//      the DSL reader's parse of this file and the file's size and modification time are still
//      those it was read with, so a library does not hold the text twice while it builds;
//   2. checks for cancellation, makes the key's index folder and takes the index write gate for
//      its "body.sqlite";
//   3. runs the body build of indexes/body_index_build.h into it, forwarding its progress:
//        DSL           the cards, batches of 2000, expected total = distinct folded headwords
//        XDXF, TEI,    the reader's index entries, title and style sheet, batches of 2000,
//        LSD, Babylon,
//        WordNet
//        Apple bundle  the same, stamped by the bundle's Body.data (so an edit inside the
//                      bundle makes the index stale)
//        MDict         the key and record-block tables of the .mdx and, when one opens, the
//                      .mdd beside it (x.mdd, found as loads find it), batches of 5000
// An error (a reader's, the index folder's, the store's) or a cancellation ends the stream with
// that error; the index is left as the checkpointed build left it (resumable).
//
// The five self-indexed formats (StarDict, ZIM, Slob, Sdict, dictd) keep the default: a stream
// that ends at once, with no element and no error, and creates no file.
//
// The fuzzy and full-text build columns beside this one are the defaults of
// indexes/default_index_builds.h, the same for every format.
#pragma once

#include <memory>

#include "dict/dictionary_source.h"
#include "library/format_loads.h"
#include "indexes/index_build.h"
#include "runtime/task_pool.h"

namespace tarnwick::library {

using BodyBuildFunction = IndexBuildStream (*)(const LoadSpec& request, const dict::DictionarySourcePtr& loaded,
                                               const IndexStorage& storage,
                                               runtime::TaskPool& pool,
                                               std::shared_ptr<IndexBuildLifetime> lifetime);

namespace FormatBuilds {

// The default: ended at once.
IndexBuildStream none(const LoadSpec&, const dict::DictionarySourcePtr&, const IndexStorage&, runtime::TaskPool&,
                      std::shared_ptr<IndexBuildLifetime>);

IndexBuildStream dsl(const LoadSpec&, const dict::DictionarySourcePtr&, const IndexStorage&, runtime::TaskPool&,
                     std::shared_ptr<IndexBuildLifetime>);
IndexBuildStream lsd(const LoadSpec&, const dict::DictionarySourcePtr&, const IndexStorage&, runtime::TaskPool&,
                     std::shared_ptr<IndexBuildLifetime>);
IndexBuildStream babylon(const LoadSpec&, const dict::DictionarySourcePtr&, const IndexStorage&, runtime::TaskPool&,
                         std::shared_ptr<IndexBuildLifetime>);
IndexBuildStream xdxf(const LoadSpec&, const dict::DictionarySourcePtr&, const IndexStorage&, runtime::TaskPool&,
                      std::shared_ptr<IndexBuildLifetime>);
IndexBuildStream tei(const LoadSpec&, const dict::DictionarySourcePtr&, const IndexStorage&, runtime::TaskPool&,
                     std::shared_ptr<IndexBuildLifetime>);
IndexBuildStream wordNet(const LoadSpec&, const dict::DictionarySourcePtr&, const IndexStorage&, runtime::TaskPool&,
                         std::shared_ptr<IndexBuildLifetime>);
IndexBuildStream mdict(const LoadSpec&, const dict::DictionarySourcePtr&, const IndexStorage&, runtime::TaskPool&,
                       std::shared_ptr<IndexBuildLifetime>);
IndexBuildStream apple(const LoadSpec&, const dict::DictionarySourcePtr&, const IndexStorage&, runtime::TaskPool&,
                       std::shared_ptr<IndexBuildLifetime>);

}  // namespace FormatBuilds

}  // namespace tarnwick::library
