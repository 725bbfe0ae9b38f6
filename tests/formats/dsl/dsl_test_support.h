// Shared by the DSL suites: readable failure messages and the committed fixtures.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include "dict/open_context.h"
#include "files.h"
#include "formats/dsl/dsl_entry.h"
#include "runtime/task_pool.h"

namespace tarnwick::dsl {

inline void PrintTo(const DSLEntry& e, std::ostream* os) {
  *os << "{";
  for (const auto& h : e.headwords) *os << "[" << h << "]";
  *os << " body=\"" << e.body << "\"}";
}

// An opening context whose parallel work runs on a small pool of the tests' own, so that the
// parallel paths of opening are taken (without a pool everything runs on the calling thread).
inline const dict::OpenContext& pooled() {
  static runtime::TaskPool pool(3);
  static const dict::OpenContext context{.pool = &pool};
  return context;
}

// tests/data/dsl/<name>.
inline std::filesystem::path dslFixture(const std::string& name) { return testing::fixture("dsl/" + name); }

}  // namespace tarnwick::dsl
