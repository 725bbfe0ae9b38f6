// Shared by the DSL suites: readable failure messages and the committed fixtures.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include "files.h"
#include "formats/dsl/dsl_entry.h"

namespace tarnwick::dsl {

inline void PrintTo(const DSLEntry& e, std::ostream* os) {
  *os << "{";
  for (const auto& h : e.headwords) *os << "[" << h << "]";
  *os << " body=\"" << e.body << "\"}";
}

// tests/data/dsl/<name>.
inline std::filesystem::path dslFixture(const std::string& name) { return testing::fixture("dsl/" + name); }

}  // namespace tarnwick::dsl
