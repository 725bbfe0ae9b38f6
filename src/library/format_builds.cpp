/*
 * Starts body index builds as pool tasks and hands back their progress streams. Apart from the
 * default, which runs nothing, the format functions give one adapter two callbacks: the first
 * opens the reader, the second writes the index from it. The callbacks share a heap-held slot,
 * because the reader exists only once the task runs, and the first must fill it before the second
 * uses it. The adapter keeps that order, with cancellation checks, folder creation and the write
 * gate in between.
 */
#include "library/format_builds.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "base/error.h"
#include "base/regular_file.h"
#include "dict/body_indexable.h"
#include "formats/apple/apple_dictionary.h"
#include "formats/babylon/babylon_dictionary.h"
#include "formats/dsl/indexed_dsl_dictionary.h"
#include "formats/lsd/lsd_dictionary.h"
#include "formats/mdict/mdict_dictionary.h"
#include "formats/tei/tei_dictionary.h"
#include "formats/wordnet/wordnet_dictionary.h"
#include "formats/xdxf/xdxf_dictionary.h"
#include "indexes/body_index_build.h"
#include "indexes/index_storage.h"
#include "indexes/index_write_gate.h"
#include "indexes/partial_index_file.h"

namespace tarnwick::library::FormatBuilds {
namespace {

// Turns a stop request into the exception that unwinds the task; a stop seen between two steps
// keeps the next from starting.
void checkCancelled(const IndexBuildToken& token) {
  if (token.isCancelled()) throw base::OperationCancelled();
}

// Everything one build body needs, copied into its task.
struct BuildInput {
  LoadSpec request;
  IndexStorage storage;
  // Borrowed, so the pool has to outlive the task; readers get it through their opening context.
  runtime::TaskPool* pool;
};

using BuildBody = std::function<void(const BuildInput& input, const dict::OpenContext& context,
                                     const std::filesystem::path& at, const IndexBuildToken& token,
                                     const ProgressReport& report)>;
using Parse = std::function<void(const BuildInput& input, const dict::OpenContext& context)>;

// The adapter build stream: parse (`parse`, cancellable), make the key's folder, take the write
// gate for its body file, then `body` under the full-disk rule of partial_index_file.h.
IndexBuildStream adapterStream(const LoadSpec& request, const IndexStorage& storage, runtime::TaskPool& pool,
                               std::shared_ptr<IndexBuildLifetime> lifetime, Parse parse, BuildBody body) {
  // Copied, because the stream is returned without waiting for the task, and the caller's
  // references may be gone when it runs.
  BuildInput input{request, storage, &pool};
  return indexBuildStream(pool, runtime::TaskPriority::userInitiated, std::move(lifetime),
                          [input = std::move(input), parse = std::move(parse), body = std::move(body)](
                              const IndexBuildToken& token, const ProgressReport& report) {
                            checkCancelled(token);
                            dict::OpenContext context;
                            context.stop = token.stopToken();
                            context.pool = input.pool;
                            parse(input, context);
                            // A parse may return normally although a stop arrived near its end; no
                            // folder is made then.
                            checkCancelled(token);
                            const std::filesystem::path at =
                                input.storage.ensuredURL(IndexFamily::body, input.request.indexKey);
                            checkCancelled(token);
                            // Taken only after the parse, so a slow parse does not hold the gate.
                            // The grant is a local of this task and stays held until the index
                            // file is written or an error unwinds.
                            std::optional<IndexWriteGate::Grant> grant =
                                IndexWriteGate::shared().acquireBlocking(at.string(), token.stopToken());
                            // No grant counts as a stop: the stream ends as cancelled, with the
                            // index file untouched.
                            if (!grant) throw base::OperationCancelled();
                            // On a full disk the file this build made goes, with its log.
                            writeIndexFile(at, [&] { body(input, context, at, token, report); });
                          });
}

// The XML family and Apple: the reader's entries through the streamed body build.
template <class Reader>
IndexBuildStream bodiesOf(const LoadSpec& request, const IndexStorage& storage, runtime::TaskPool& pool,
                          std::shared_ptr<IndexBuildLifetime> lifetime, dict::DictionaryFormat format) {
  // A pointer to a pointer: both callbacks capture the outer one, so copies of them made by
  // std::function still reach the same slot. The inner one is null until the parse step assigns
  // it.
  auto reader = std::make_shared<std::shared_ptr<const Reader>>();
  return adapterStream(
      request, storage, pool, std::move(lifetime),
      [reader](const BuildInput& input, const dict::OpenContext& context) {
        *reader = Reader::open(input.request.url, context);
      },
      [reader, format](const BuildInput& input, const dict::OpenContext&, const std::filesystem::path& at,
                       const IndexBuildToken& token, const ProgressReport& report) {
        const dict::BodyIndexable& indexable = **reader;
        // The stamp is the file a load tests freshness against (Body.data for a bundle).
        BodyIndexBuild::performBodyBuild(
            at, indexable, format, indexable.indexTitle(), indexStampPath(format, input.request.url),
            indexable.indexCSS(), std::nullopt,
            BodyIndexBuild::Options{BodyIndexBuild::kDefaultBatchSize, input.pool}, token, report);
        // Lets the reader go once the index is written; after an exception it stays until the
        // callbacks are destroyed.
        reader->reset();
      });
}

// Whether `parsed` is the text of the file at `url` as it is now: the same file, its size and
// modification time unchanged since it was read.
bool stillReads(const dsl::IndexedDSLDictionary& parsed, const std::filesystem::path& url) {
  const std::optional<dsl::DSLDictionary::FileStamp>& read = parsed.dictionary().fileStamp();
  // Without a recorded stamp there is nothing to compare, so the answer is no. Paths compare by
  // their text: a/./x.dsl and a/x.dsl differ, which costs no more than a second parse.
  if (!read || parsed.dictionary().url() != url) return false;
  try {
    const base::RegularFile now(url);
    // Both values must match: 5000 bytes at time 10 against 5000 bytes at time 11 gives false.
    return *read == dsl::DSLDictionary::FileStamp{now.size(), now.modificationTimeNs()};
  } catch (const std::exception&) {
    // A file that cannot be examined counts as changed; the caller opens it again, and a lasting
    // error comes from there.
    return false;
  }
}

}  // namespace

IndexBuildStream none(const LoadSpec&, const dict::DictionarySourcePtr&, const IndexStorage&, runtime::TaskPool&,
                      std::shared_ptr<IndexBuildLifetime>) {
  // Finished before it is wrapped, so whoever reads the stream meets its end without waiting for a
  // task.
  runtime::Channel<IndexingProgress> channel;
  channel.finish();
  return IndexBuildStream(std::move(channel));
}

IndexBuildStream dsl(const LoadSpec& request, const dict::DictionarySourcePtr& loaded, const IndexStorage& storage,
                     runtime::TaskPool& pool, std::shared_ptr<IndexBuildLifetime> lifetime) {
  // The cast gives null for a null source or another reader, which leads to a fresh parse below.
  // Otherwise the slot shares ownership, keeping the parse alive even if the library drops it.
  auto opened = std::make_shared<std::shared_ptr<const dsl::IndexedDSLDictionary>>(
      std::dynamic_pointer_cast<const dsl::IndexedDSLDictionary>(loaded));
  return adapterStream(
      request, storage, pool, std::move(lifetime),
      [opened](const BuildInput& input, const dict::OpenContext& context) {
        // The library's parse serves while the file is as it was read; else the file is parsed
        // again (indexed in memory, which also counts the distinct folded headwords).
        if (!*opened || !stillReads(**opened, input.request.url)) {
          // Gives up the outdated parse before the new one starts, so this build does not itself
          // hold two.
          opened->reset();
          *opened = dsl::IndexedDSLDictionary::open(input.request.url, context);
        }
      },
      [opened](const BuildInput& input, const dict::OpenContext&, const std::filesystem::path& at,
               const IndexBuildToken& token, const ProgressReport& report) {
        const auto total = static_cast<std::int64_t>((*opened)->headwordCount());
        BodyIndexBuild::performDSLBuild(
            at, (*opened)->dictionary(), total,
            BodyIndexBuild::Options{BodyIndexBuild::kDefaultBatchSize, input.pool}, token, report);
        opened->reset();
      });
}

// The loaded source is ignored here and in the formats below: their builds open a reader of their
// own.
IndexBuildStream lsd(const LoadSpec& request, const dict::DictionarySourcePtr&, const IndexStorage& storage,
                     runtime::TaskPool& pool, std::shared_ptr<IndexBuildLifetime> lifetime) {
  return bodiesOf<lsd::LSDDictionary>(request, storage, pool, std::move(lifetime), dict::DictionaryFormat::lsd);
}
IndexBuildStream babylon(const LoadSpec& request, const dict::DictionarySourcePtr&, const IndexStorage& storage,
                         runtime::TaskPool& pool, std::shared_ptr<IndexBuildLifetime> lifetime) {
  return bodiesOf<babylon::BabylonDictionary>(request, storage, pool, std::move(lifetime),
                                              dict::DictionaryFormat::babylon);
}
IndexBuildStream xdxf(const LoadSpec& request, const dict::DictionarySourcePtr&, const IndexStorage& storage,
                      runtime::TaskPool& pool, std::shared_ptr<IndexBuildLifetime> lifetime) {
  return bodiesOf<xdxf::XdxfDictionary>(request, storage, pool, std::move(lifetime),
                                        dict::DictionaryFormat::xdxf);
}
IndexBuildStream tei(const LoadSpec& request, const dict::DictionarySourcePtr&, const IndexStorage& storage,
                     runtime::TaskPool& pool, std::shared_ptr<IndexBuildLifetime> lifetime) {
  return bodiesOf<tei::TeiDictionary>(request, storage, pool, std::move(lifetime), dict::DictionaryFormat::tei);
}
IndexBuildStream wordNet(const LoadSpec& request, const dict::DictionarySourcePtr&, const IndexStorage& storage,
                         runtime::TaskPool& pool, std::shared_ptr<IndexBuildLifetime> lifetime) {
  return bodiesOf<wordnet::WordNetDictionary>(request, storage, pool, std::move(lifetime),
                                              dict::DictionaryFormat::wordNet);
}
// For x.dictionary the stamp path is x.dictionary/Contents/Resources/Body.data when that is a
// regular file, else x.dictionary/Contents/Body.data.
IndexBuildStream apple(const LoadSpec& request, const dict::DictionarySourcePtr&, const IndexStorage& storage,
                       runtime::TaskPool& pool, std::shared_ptr<IndexBuildLifetime> lifetime) {
  return bodiesOf<apple::AppleDictionary>(request, storage, pool, std::move(lifetime),
                                          dict::DictionaryFormat::appleDictionary);
}

IndexBuildStream mdict(const LoadSpec& request, const dict::DictionarySourcePtr&, const IndexStorage& storage,
                       runtime::TaskPool& pool, std::shared_ptr<IndexBuildLifetime> lifetime) {
  struct Pair {
    std::shared_ptr<const mdict::MDictDictionary> mdx;
    std::shared_ptr<const mdict::MDictDictionary> mdd;
  };
  auto pair = std::make_shared<Pair>();
  return adapterStream(
      request, storage, pool, std::move(lifetime),
      [pair](const BuildInput& input, const dict::OpenContext& context) {
        // Not guarded, unlike the .mdd below: without the .mdx there is nothing to index, so its
        // error ends the build.
        pair->mdx = mdict::MDictDictionary::open(input.request.url, context);
        // For Words.mdx this looks for Words.mdd first, then for a name differing only in ASCII
        // case, such as WORDS.MDD; of several, the first in path order wins.
        if (const auto mddPath =
                findCompanion(input.request.url.parent_path(), input.request.url.stem().string() + ".mdd")) {
          try {
            pair->mdd = mdict::MDictDictionary::open(*mddPath, context);
          } catch (const base::OperationCancelled&) {
            // Caught ahead of the general handler, so that a stop ends the build instead of
            // passing for an .mdd that does not open.
            throw;
          } catch (const std::exception&) {
            // a resource file that does not open only leaves its tables out
          }
        }
      },
      [pair](const BuildInput&, const dict::OpenContext&, const std::filesystem::path& at,
             const IndexBuildToken& token, const ProgressReport& report) {
        // The .mdx reader is set whenever this step runs; the .mdd pointer is null when none was
        // found or opened.
        BodyIndexBuild::performMDictBuild(
            at, *pair->mdx, pair->mdd.get(),
            BodyIndexBuild::Options{BodyIndexBuild::kDefaultMDictBatchSize, nullptr}, token, report);
        pair->mdx.reset();
        pair->mdd.reset();
      });
}

}  // namespace tarnwick::library::FormatBuilds
