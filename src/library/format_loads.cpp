#include "library/format_loads.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "base/error.h"
#include "base/regular_file.h"
#include "dict/dictionary_source.h"
#include "dict/directory_resource_provider.h"
#include "dict/open_context.h"
#include "formats/apple/apple_dictionary.h"
#include "formats/babylon/babylon_dictionary.h"
#include "formats/dictd/dictd_dictionary.h"
#include "formats/dsl/dsl_bundle.h"
#include "formats/dsl/indexed_dsl_dictionary.h"
#include "formats/lsd/lsd_dictionary.h"
#include "formats/mdict/mdict_dictionary.h"
#include "formats/sdict/sdict_dictionary.h"
#include "formats/slob/slob_dictionary.h"
#include "formats/stardict/stardict_dictionary.h"
#include "formats/tei/tei_dictionary.h"
#include "formats/wordnet/wordnet_dictionary.h"
#include "formats/xdxf/xdxf_dictionary.h"
#include "formats/zim/zim_dictionary.h"
#include "indexes/body_index_build.h"
#include "indexes/dictionary_index_store.h"
#include "indexes/index_backed_source.h"
#include "indexes/index_storage.h"
#include "indexes/opening_cache_folder.h"

namespace tarnwick::library {

namespace {

// The largest style sheet taken beside a dictionary.
constexpr std::uint64_t kMaxStyleSheetBytes = 16ull * 1024 * 1024;

std::string lowerAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// A self-indexed load: the reader itself, as the resource provider when it is one.
LoadResult selfIndexed(dict::DictionarySourcePtr source) {
  LoadResult result{std::move(source), {}};
  result.companions.resourceProvider =
      std::dynamic_pointer_cast<const dict::DictionaryResourceProvider>(result.source);
  return result;
}

std::optional<std::string> styleSheet(const std::filesystem::path& path) {
  try {
    return base::readRegularFileText(path, kMaxStyleSheetBytes);
  } catch (const base::Error&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::filesystem::path> findCompanion(const std::filesystem::path& folder,
                                                   const std::string& name) {
  const auto exact = folder / name;
  if (base::isRegularFile(exact)) return exact;
  const std::string wanted = lowerAscii(name);
  std::vector<std::filesystem::path> matches;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const auto candidate = it->path();
    if (lowerAscii(candidate.filename().string()) == wanted && base::isRegularFile(candidate)) {
      matches.push_back(candidate);
    }
  }
  if (matches.empty()) return std::nullopt;
  std::sort(matches.begin(), matches.end());
  return matches.front();
}

std::filesystem::path appleResourcesDirectory(const std::filesystem::path& bundleURL) {
  const std::filesystem::path resources = bundleURL / "Contents" / "Resources";
  if (base::isRegularFile(resources / "Body.data")) return resources;
  return bundleURL / "Contents";
}

std::filesystem::path indexStampPath(dict::DictionaryFormat format, const std::filesystem::path& url) {
  if (format == dict::DictionaryFormat::appleDictionary) return appleResourcesDirectory(url) / "Body.data";
  return url;
}

std::shared_ptr<DictionaryIndexStore> openFreshBodyIndex(const LoadSpec& request, const IndexStorage& storage,
                                                         const std::filesystem::path& stampedSource) {
  if (!request.indexingEnabled) return nullptr;
  try {
    const std::filesystem::path at = storage.url(IndexFamily::body, request.indexKey);
    // A missing file is never created by a load.
    if (!base::isRegularFile(at)) return nullptr;
    {
      // The check: read-only, creating and migrating nothing.
      DictionaryIndexStore check(at, sqlite::OpenMode::readOnly);
      if (!check.isFresh(stampedSource)) return nullptr;
    }
    // The source's own connection may write later (a re-stamp after a match by content, the
    // mark of a damaged article); asked again on it, so a file changed in between is refused.
    auto store = std::make_shared<DictionaryIndexStore>(at, sqlite::OpenMode::readWrite);
    if (!store->isFresh(stampedSource)) return nullptr;
    return store;
  } catch (...) {
    return nullptr;
  }
}

namespace FormatLoads {

namespace {

// Whether a load keeps snapshots whatever the dictionary's index switches say: the self-indexed
// formats, which have no body index to start from, always do; MDict only with indexing on.
enum class Snapshots { always, withIndexing };

// The folder a load keeps its opening snapshots in: R/Openings of `storage` when the storage root
// resolves (and, for `Snapshots::withIndexing`, indexing is on for the request); none when the
// caller's context already names one (it wins) or otherwise.
std::optional<OpeningCacheFolder> openingsFolderFor(const LoadSpec& request, const IndexStorage& storage,
                                                    const dict::OpenContext& context, Snapshots when) {
  if (context.openings != nullptr || !request.openingSnapshots) return std::nullopt;
  if (when == Snapshots::withIndexing && !request.indexingEnabled) return std::nullopt;
  try {
    return OpeningCacheFolder(storage.openingsDirectory());
  } catch (const std::exception&) {
    return std::nullopt;  // no storage root: no snapshots
  }
}

// `context`, keeping snapshots in `folder` when there is one.
dict::OpenContext keepingSnapshotsIn(const dict::OpenContext& context, const std::optional<OpeningCacheFolder>& folder) {
  dict::OpenContext opening = context;
  if (folder) opening.openings = &*folder;
  return opening;
}

// A self-indexed load opened with its snapshots (see openingsFolderFor).
template <class Open>
LoadResult withOpenings(const LoadSpec& request, const IndexStorage& storage, const dict::OpenContext& context,
                        Open open) {
  const auto folder = openingsFolderFor(request, storage, context, Snapshots::always);
  return selfIndexed(open(keepingSnapshotsIn(context, folder)));
}

// The folder a dictd or StarDict load keeps its pairing records in: R/Openings of `storage` when
// the storage root resolves and the request keeps them; none when the caller's context names a
// record store already (it wins) or otherwise.
std::optional<OpeningCacheFolder> pairingFolderFor(const LoadSpec& request, const IndexStorage& storage,
                                                   const dict::OpenContext& context) {
  if (context.pairings != nullptr || !request.pairingRecords) return std::nullopt;
  try {
    return OpeningCacheFolder(storage.openingsDirectory());
  } catch (const std::exception&) {
    return std::nullopt;  // no storage root: no records
  }
}

// A dictd or StarDict load: opened with its snapshots and judged by its pairing record.
template <class Open>
LoadResult withOpeningsAndPairing(const LoadSpec& request, const IndexStorage& storage, const dict::OpenContext& context,
                                  Open open) {
  const auto records = pairingFolderFor(request, storage, context);
  dict::OpenContext judged = context;
  if (records) judged.pairings = &*records;
  return withOpenings(request, storage, judged, open);
}

}  // namespace

LoadResult starDict(const LoadSpec& request, const IndexStorage& storage, const dict::OpenContext& context) {
  return withOpeningsAndPairing(request, storage, context,
                                [&](const dict::OpenContext& c) { return stardict::StarDictDictionary::open(request.url, c); });
}
LoadResult dictd(const LoadSpec& request, const IndexStorage& storage, const dict::OpenContext& context) {
  return withOpeningsAndPairing(request, storage, context,
                                [&](const dict::OpenContext& c) { return dictd::DictdDictionary::open(request.url, c); });
}
LoadResult sdict(const LoadSpec& request, const IndexStorage& storage, const dict::OpenContext& context) {
  return withOpenings(request, storage, context,
                      [&](const dict::OpenContext& c) { return sdict::SdictDictionary::open(request.url, c); });
}
LoadResult slob(const LoadSpec& request, const IndexStorage& storage, const dict::OpenContext& context) {
  return withOpenings(request, storage, context,
                      [&](const dict::OpenContext& c) { return slob::SlobDictionary::open(request.url, c); });
}
LoadResult zim(const LoadSpec& request, const IndexStorage& storage, const dict::OpenContext& context) {
  return withOpenings(request, storage, context,
                      [&](const dict::OpenContext& c) { return zim::ZimDictionary::open(request.url, c); });
}

// The title of an index-backed source: the stored title, else the file name without its last
// extension (x.xdxf.dz gives x.xdxf, x.dictionary gives x).
std::string storedTitle(DictionaryIndexStore& store, const std::filesystem::path& url) {
  try {
    if (std::optional<std::string> title = store.meta(MetaKey::title)) return *title;
  } catch (...) {
  }
  return url.stem().string();
}

// The dictionary's own file opened again by `open` (a reader's open, without the load's
// context: it may run long after the load), for an index-backed source whose index stops being
// this dictionary's while it is loaded.
template <class Open>
IndexBackedSourceBase::OwnFile ownFileOpener(const std::filesystem::path& url, Open open) {
  return [url, open]() -> dict::DictionarySourcePtr { return open(url, dict::OpenContext{}); };
}

// The XML family: index-backed when the body index is fresh, else parsed; empty companions.
// `open` takes the file's path and an opening context.
template <class Open>
LoadResult xmlFamily(const LoadSpec& request, const IndexStorage& storage, dict::DictionaryFormat format,
                     const dict::OpenContext& context, Open open) {
  if (auto store = openFreshBodyIndex(request, storage, request.url)) {
    std::string title = storedTitle(*store, request.url);
    return LoadResult{std::make_shared<const IndexBackedXMLSource>(std::move(store), std::move(title), std::nullopt,
                                                                   format, ownFileOpener(request.url, open),
                                                                   std::vector{request.url}),
                      {}};
  }
  return LoadResult{open(request.url, context), {}};
}

LoadResult lsd(const LoadSpec& request, const IndexStorage& storage, const dict::OpenContext& context) {
  return xmlFamily(request, storage, dict::DictionaryFormat::lsd, context,
                   [](const std::filesystem::path& url, const dict::OpenContext& c) -> dict::DictionarySourcePtr {
                     return lsd::LSDDictionary::open(url, c);
                   });
}
LoadResult babylon(const LoadSpec& request, const IndexStorage& storage, const dict::OpenContext& context) {
  return xmlFamily(request, storage, dict::DictionaryFormat::babylon, context,
                   [](const std::filesystem::path& url, const dict::OpenContext& c) -> dict::DictionarySourcePtr {
                     return babylon::BabylonDictionary::open(url, c);
                   });
}
LoadResult xdxf(const LoadSpec& request, const IndexStorage& storage, const dict::OpenContext& context) {
  return xmlFamily(request, storage, dict::DictionaryFormat::xdxf, context,
                   [](const std::filesystem::path& url, const dict::OpenContext& c) -> dict::DictionarySourcePtr {
                     return xdxf::XdxfDictionary::open(url, c);
                   });
}
LoadResult tei(const LoadSpec& request, const IndexStorage& storage, const dict::OpenContext& context) {
  return xmlFamily(request, storage, dict::DictionaryFormat::tei, context,
                   [](const std::filesystem::path& url, const dict::OpenContext& c) -> dict::DictionarySourcePtr {
                     return tei::TeiDictionary::open(url, c);
                   });
}
LoadResult wordNet(const LoadSpec& request, const IndexStorage& storage, const dict::OpenContext& context) {
  return xmlFamily(request, storage, dict::DictionaryFormat::wordNet, context,
                   [](const std::filesystem::path& url, const dict::OpenContext& c) -> dict::DictionarySourcePtr {
                     return wordnet::WordNetDictionary::open(url, c);
                   });
}

LoadResult dsl(const LoadSpec& request, const IndexStorage& storage, const dict::OpenContext& context) {
  DictionaryCompanions companions;
  // x.dsl and x.dsl.dz both look for x.dsl.files.zip; an archive that does not open is left out.
  std::string name = request.url.filename().string();
  if (lowerAscii(name).ends_with(".dz")) name.resize(name.size() - 3);
  if (const auto archive = findCompanion(request.url.parent_path(), name + ".files.zip")) {
    try {
      companions.dslBundle = std::make_shared<const dsl::DSLBundle>(*archive);
    } catch (const std::exception&) {
    }
  }
  // Index-first: a fresh body index serves the cards without the .dsl being opened.
  if (auto store = openFreshBodyIndex(request, storage, request.url)) {
    std::string title = storedTitle(*store, request.url);
    auto own = ownFileOpener(request.url, [](const std::filesystem::path& url, const dict::OpenContext& c) {
      return dict::DictionarySourcePtr(dsl::IndexedDSLDictionary::open(url, c));
    });
    return LoadResult{std::make_shared<const IndexBackedDSLSource>(std::move(store), std::move(title), std::nullopt,
                                                                   std::move(own), std::vector{request.url}),
                      std::move(companions)};
  }
  return LoadResult{dsl::IndexedDSLDictionary::open(request.url, context), std::move(companions)};
}

namespace {

// The reader reopened from the stored tables of `section`; nothing when they are missing, empty
// or do not open with the file.
std::shared_ptr<const mdict::MDictDictionary> fromStoredTables(DictionaryIndexStore& store,
                                                               DictionaryIndexStore::MDictSection section,
                                                               const std::filesystem::path& url,
                                                               const dict::OpenContext& context) {
  try {
    std::vector<mdict::MDictKeyEntry> keys = store.locatorKeys(section);
    if (keys.empty()) return nullptr;
    std::optional<mdict::MDictRecordSection> records = store.locatorSection(section);
    if (!records) return nullptr;
    return std::make_shared<const mdict::MDictDictionary>(url, std::move(keys), std::move(*records), context);
  } catch (const base::OperationCancelled&) {
    throw;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

LoadResult mdict(const LoadSpec& request, const IndexStorage& storage, const dict::OpenContext& context) {
  const std::string base = request.url.stem().string();
  const auto folder = request.url.parent_path();
  const std::optional<std::filesystem::path> mddPath = findCompanion(folder, base + ".mdd");
  DictionaryCompanions companions;
  if (const auto css = findCompanion(folder, base + ".css")) companions.css = styleSheet(*css);

  // With snapshots kept (the caller's folder, else R/Openings when indexing is on) the .mdx opens
  // from its opening snapshot: no key is read or folded at the usual start. Without one yet it is
  // parsed and one is kept, rather than reopened from the body index's stored keys, which read
  // every key and fold them all again at the first look-up of every start. With a fresh body
  // index it is index-backed either way.
  const auto openingsFolder = openingsFolderFor(request, storage, context, Snapshots::withIndexing);
  const dict::OpenContext opening = keepingSnapshotsIn(context, openingsFolder);
  const bool snapshots = opening.openings != nullptr;
  std::shared_ptr<const mdict::MDictDictionary> mdx;
  std::shared_ptr<const mdict::MDictDictionary> mdd;
  if (auto store = openFreshBodyIndex(request, storage, request.url)) {
    if (snapshots) {
      try {
        mdx = mdict::MDictDictionary::openIndexBacked(request.url, opening);
      } catch (const base::OperationCancelled&) {
        throw;
      } catch (...) {
        // the full parse below gives the load's error
      }
    } else {
      mdx = fromStoredTables(*store, DictionaryIndexStore::MDictSection::mdx, request.url, context);
    }
    // The .mdd's stored tables are used only while its own stamp matches the file beside the
    // .mdx: a replaced .mdd is opened in full, never read with another file's block offsets.
    if (mdx && mddPath && BodyIndexBuild::mddStampMatches(*store, mddPath)) {
      mdd = fromStoredTables(*store, DictionaryIndexStore::MDictSection::mdd, *mddPath, context);
    }
  }
  if (!mdx) mdx = mdict::MDictDictionary::open(request.url, opening);
  if (!mdd && mddPath) {
    try {
      mdd = mdict::MDictDictionary::open(*mddPath, context);
    } catch (const base::OperationCancelled&) {
      throw;
    } catch (const std::exception&) {
      // a damaged resource file only leaves the resources out
    }
  }
  companions.mdd = mdd;
  companions.resourceProvider = mdd;
  return LoadResult{std::move(mdx), std::move(companions)};
}

LoadResult apple(const LoadSpec& request, const IndexStorage& storage, const dict::OpenContext& context) {
  if (auto store = openFreshBodyIndex(request, storage,
                                      indexStampPath(dict::DictionaryFormat::appleDictionary, request.url))) {
    std::string title = storedTitle(*store, request.url);
    DictionaryCompanions companions;
    try {
      companions.css = store->meta(MetaKey::css);
    } catch (...) {
    }
    companions.resourceProvider =
        std::make_shared<const dict::DirectoryResourceProvider>(appleResourcesDirectory(request.url));
    return LoadResult{
        std::make_shared<const IndexBackedXMLSource>(
            std::move(store), std::move(title), std::nullopt, dict::DictionaryFormat::appleDictionary,
            ownFileOpener(request.url, [](const std::filesystem::path& url, const dict::OpenContext& c) {
              return dict::DictionarySourcePtr(apple::AppleDictionary::open(url, c));
            })),
        std::move(companions)};
  }
  auto reader = apple::AppleDictionary::open(request.url, context);
  LoadResult result{reader, {}};
  result.companions.css = reader->css();
  result.companions.resourceProvider = reader;
  return result;
}

}  // namespace FormatLoads

}  // namespace tarnwick::library
