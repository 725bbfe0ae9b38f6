// A folder tree of real Debian dictionaries (links to the installed files) with the things a
// folder scan must pass over or never open: a FIFO named like a dictionary, a WordNet-like FIFO,
// a link to a device, a link back to the root (a loop), a hidden folder, a folder named like a
// dictionary, generic extensions, and a ".dictionary" bundle with a dictionary-named file inside.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace tarnwick::scan::testing {

namespace fs = std::filesystem;

inline void touch(const fs::path& path, const std::string& text = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

struct DebianTree {
  tarnwick::testing::TempDir temp;
  fs::path root = temp.path() / "Dictionaries";
  // The items a scan must find, as paths relative to `root`.
  std::set<std::string> expected;

  DebianTree() {
    fs::create_directories(root / "dictd");
    for (const char* name : {"devil", "elements", "freedict-deu-eng", "freedict-eng-deu"}) {
      for (const char* ext : {".index", ".dict.dz"}) {
        fs::create_symlink(fs::path("/usr/share/dictd") / (std::string(name) + ext), root / "dictd" / (std::string(name) + ext));
      }
      expected.insert(std::string("dictd/") + name + ".index");
    }
    fs::create_directories(root / "stardict");
    for (const char* ext : {".ifo", ".idx", ".dict.dz"}) {
      fs::create_symlink(fs::path("/usr/share/stardict/dic/czech-cizi") += ext, root / "stardict" / (std::string("czech-cizi") + ext));
    }
    expected.insert("stardict/czech-cizi.ifo");
    // Things never opened or never offered.
    ::mkfifo((root / "waiting.dsl").c_str(), 0600);
    ::mkfifo((root / "stardict" / "wordnet.xml").c_str(), 0600);
    fs::create_symlink("/dev/zero", root / "zero.dsl");
    fs::create_directory_symlink(root, root / "dictd" / "loop");
    touch(root / ".hidden" / "secret.dsl", "#NAME \"hidden\"\n");
    touch(root / "d.dz");
    touch(root / "e.dict.dz");
    touch(root / "notes.txt");
    touch(root / "x.dsl.files.zip");
    // Names the scanner takes.
    touch(root / "a.DSL", "#NAME \"A\"\n");
    touch(root / "b.dsl.dz");
    touch(root / "c.xdxf.DZ");
    touch(root / "deep" / "er" / "still" / "nested.xdxf", "<xdxf/>");
    touch(root / "z.dsl" / "inside.dsl", "#NAME \"inside\"\n");
    touch(root / "Bundle.dictionary" / "Contents" / "Resources" / "Body.data", "body");
    touch(root / "Bundle.dictionary" / "Contents" / "Resources" / "inner.dsl", "#NAME \"inner\"\n");
    for (const char* name : {"a.DSL", "b.dsl.dz", "c.xdxf.DZ", "deep/er/still/nested.xdxf", "z.dsl/inside.dsl",
                             "Bundle.dictionary"}) {
      expected.insert(name);
    }
  }

  std::set<std::string> relative(const std::vector<fs::path>& items) const {
    std::set<std::string> names;
    for (const auto& item : items) names.insert(item.lexically_relative(root).string());
    return names;
  }
};

}  // namespace tarnwick::scan::testing
