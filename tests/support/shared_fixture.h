// A test fixture that is costly to make (a library of real dictionaries with its indexes built)
// made once per build folder and shared by every test process that asks for it: CTest runs each
// case in a process of its own, so a suite's SetUpTestSuite would otherwise make it again for
// every case.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace tarnwick::testing {

// The folder `name` under the build's fixture folder, made by `make` (given an empty folder) the
// first time any process asks, under a file lock; later calls, in this process or another, get
// the finished folder. `stamp` names what the fixture depends on (a program's size and time, a
// version): a fixture made with another stamp is made again. Callers copy it before changing it.
// A `make` that fails (a failed assertion, a throw) leaves nothing behind; the error is returned
// as an empty path.
std::filesystem::path sharedFixture(const std::string& name, const std::string& stamp,
                                    const std::function<bool(const std::filesystem::path&)>& make);

// The stamp of a file: its size and modification time.
std::string fileStamp(const std::filesystem::path& file);

}  // namespace tarnwick::testing
