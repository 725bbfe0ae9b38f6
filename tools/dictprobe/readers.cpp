#include "readers.h"

#include <vector>
#include <functional>
#include <string_view>

#include "formats/apple/apple_dictionary.h"
#include "formats/babylon/babylon_dictionary.h"
#include "formats/dictd/dictd_dictionary.h"
#include "formats/dsl/dsl_dictionary.h"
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
#include "dict/open_context.h"
#include "runtime/task_pool.h"

namespace tarnwick::tools {
namespace {

std::string lowerName(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return name;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// An opening whose parallel work runs on the process's shared pool.
dict::OpenContext onSharedPool() {
  dict::OpenContext context;
  context.pool = &runtime::TaskPool::shared();
  return context;
}

struct Reader {
  std::function<bool(std::string_view lowerName)> claims;
  std::function<OpenedDictionary(const std::filesystem::path&)> open;
};

// One row per format: which file names it claims, and how to open them.
const std::vector<Reader>& readers() {
  static const std::vector<Reader> table = {
      Reader{[](std::string_view n) { return endsWith(n, ".dsl") || endsWith(n, ".dsl.dz") || endsWith(n, ".dsl.gz"); },
             [](const std::filesystem::path& p) {
               return OpenedDictionary{dsl::IndexedDSLDictionary::open(p, onSharedPool())};
             }},
      Reader{[](std::string_view n) { return endsWith(n, ".lsd"); },
             [](const std::filesystem::path& p) { return OpenedDictionary{lsd::LSDDictionary::open(p)}; }},
      Reader{[](std::string_view n) { return endsWith(n, ".mdx"); },
             [](const std::filesystem::path& p) { return OpenedDictionary{mdict::MDictDictionary::open(p)}; }},
      Reader{[](std::string_view n) { return endsWith(n, ".ifo"); },
             [](const std::filesystem::path& p) { return OpenedDictionary{stardict::StarDictDictionary::open(p)}; }},
      Reader{[](std::string_view n) { return endsWith(n, ".xdxf") || endsWith(n, ".xdxf.dz") || endsWith(n, ".xdxf.gz"); },
             [](const std::filesystem::path& p) {
               return OpenedDictionary{xdxf::XdxfDictionary::open(p, onSharedPool())};
             }},
      Reader{[](std::string_view n) {
               return endsWith(n, ".ttl") || endsWith(n, ".ttl.gz") || endsWith(n, ".xml") || endsWith(n, ".xml.gz") ||
                      endsWith(n, ".zip");
             },
             [](const std::filesystem::path& p) {
               return OpenedDictionary{wordnet::WordNetDictionary::open(p, onSharedPool())};
             }},
      Reader{[](std::string_view n) { return endsWith(n, ".index"); },
             [](const std::filesystem::path& p) { return OpenedDictionary{dictd::DictdDictionary::open(p)}; }},
      Reader{[](std::string_view n) { return endsWith(n, ".dictionary") || n == "body.data"; },
             [](const std::filesystem::path& p) { return OpenedDictionary{apple::AppleDictionary::open(p)}; }},
      Reader{[](std::string_view n) { return endsWith(n, ".bgl"); },
             [](const std::filesystem::path& p) { return OpenedDictionary{babylon::BabylonDictionary::open(p)}; }},
      Reader{[](std::string_view n) { return endsWith(n, ".dct"); },
             [](const std::filesystem::path& p) { return OpenedDictionary{sdict::SdictDictionary::open(p)}; }},
      Reader{[](std::string_view n) { return endsWith(n, ".tei") || endsWith(n, ".tei.gz"); },
             [](const std::filesystem::path& p) { return OpenedDictionary{tei::TeiDictionary::open(p)}; }},
      Reader{[](std::string_view n) { return endsWith(n, ".slob"); },
             [](const std::filesystem::path& p) { return OpenedDictionary{slob::SlobDictionary::open(p)}; }},
      Reader{[](std::string_view n) { return endsWith(n, ".zim"); },
             [](const std::filesystem::path& p) { return OpenedDictionary{zim::ZimDictionary::open(p)}; }},
  };
  return table;
}

}  // namespace

std::optional<OpenedDictionary> openDictionary(const std::filesystem::path& path) {
  const std::string name = lowerName(path);
  for (const Reader& reader : readers()) {
    if (reader.claims(name)) return reader.open(path);
  }
  return std::nullopt;
}

}  // namespace tarnwick::tools
