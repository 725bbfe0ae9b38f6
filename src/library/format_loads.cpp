#include "library/format_loads.h"

#include <algorithm>
#include <vector>

#include "base/error.h"
#include "base/regular_file.h"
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
  result.companions.resourceProvider = std::dynamic_pointer_cast<const dict::DictionaryResourceProvider>(result.source);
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

std::optional<std::filesystem::path> findCompanion(const std::filesystem::path& folder, const std::string& name) {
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

namespace FormatLoads {

LoadResult starDict(const LoadSpec& spec, const IndexStorage&, const dict::OpenContext& context) {
  return selfIndexed(stardict::StarDictDictionary::open(spec.url, context));
}
LoadResult dictd(const LoadSpec& spec, const IndexStorage&, const dict::OpenContext& context) {
  return selfIndexed(dictd::DictdDictionary::open(spec.url, context));
}
LoadResult sdict(const LoadSpec& spec, const IndexStorage&, const dict::OpenContext& context) {
  return selfIndexed(sdict::SdictDictionary::open(spec.url, context));
}
LoadResult slob(const LoadSpec& spec, const IndexStorage&, const dict::OpenContext& context) {
  return selfIndexed(slob::SlobDictionary::open(spec.url, context));
}
LoadResult zim(const LoadSpec& spec, const IndexStorage&, const dict::OpenContext& context) {
  return selfIndexed(zim::ZimDictionary::open(spec.url, context));
}

// The XML family parses into a source with empty companions.
LoadResult lsd(const LoadSpec& spec, const IndexStorage&, const dict::OpenContext& context) {
  return LoadResult{lsd::LSDDictionary::open(spec.url, context), {}};
}
LoadResult babylon(const LoadSpec& spec, const IndexStorage&, const dict::OpenContext& context) {
  return LoadResult{babylon::BabylonDictionary::open(spec.url, context), {}};
}
LoadResult xdxf(const LoadSpec& spec, const IndexStorage&, const dict::OpenContext& context) {
  return LoadResult{xdxf::XdxfDictionary::open(spec.url, context), {}};
}
LoadResult tei(const LoadSpec& spec, const IndexStorage&, const dict::OpenContext& context) {
  return LoadResult{tei::TeiDictionary::open(spec.url, context), {}};
}
LoadResult wordNet(const LoadSpec& spec, const IndexStorage&, const dict::OpenContext& context) {
  return LoadResult{wordnet::WordNetDictionary::open(spec.url, context), {}};
}

LoadResult dsl(const LoadSpec& spec, const IndexStorage&, const dict::OpenContext& context) {
  LoadResult result{dsl::IndexedDSLDictionary::open(spec.url, context), {}};
  // x.dsl and x.dsl.dz both look for x.dsl.files.zip; an archive that does not open is left out.
  std::string name = spec.url.filename().string();
  if (lowerAscii(name).ends_with(".dz")) name.resize(name.size() - 3);
  if (const auto archive = findCompanion(spec.url.parent_path(), name + ".files.zip")) {
    try {
      result.companions.dslBundle = std::make_shared<const dsl::DSLBundle>(*archive);
    } catch (const std::exception&) {
    }
  }
  return result;
}

LoadResult mdict(const LoadSpec& spec, const IndexStorage&, const dict::OpenContext& context) {
  LoadResult result{mdict::MDictDictionary::open(spec.url, context), {}};
  const std::string base = spec.url.stem().string();
  const auto folder = spec.url.parent_path();
  if (const auto css = findCompanion(folder, base + ".css")) result.companions.css = styleSheet(*css);
  if (const auto mdd = findCompanion(folder, base + ".mdd")) {
    try {
      result.companions.mdd = mdict::MDictDictionary::open(*mdd, context);
      result.companions.resourceProvider = result.companions.mdd;
    } catch (const base::OperationCancelled&) {
      throw;
    } catch (const std::exception&) {
      // a damaged resource file only leaves the resources out
    }
  }
  return result;
}

LoadResult apple(const LoadSpec& spec, const IndexStorage&, const dict::OpenContext& context) {
  auto reader = apple::AppleDictionary::open(spec.url, context);
  LoadResult result{reader, {}};
  result.companions.css = reader->css();
  result.companions.resourceProvider = reader;
  return result;
}

}  // namespace FormatLoads

}  // namespace tarnwick::library
