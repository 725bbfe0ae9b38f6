// Makes the shared library of real Debian dictionaries before the window tests that use it:
// CTest runs this case first (app_tests.setup), so the others find the library made.
#include <gtest/gtest.h>

#include "reader_library.h"
#include "installed.h"

namespace tarnwick::app {
namespace {

TEST(ReaderLibrarySetup, TheSharedLibraryIsMade) {
  if (installedReaderDictionaries().size() < 2) TARNWICK_SKIP_OUTSIDE_CI("the Debian dictionaries are not installed");
  EXPECT_FALSE(sharedReaderLibrary().empty());
}

}  // namespace
}  // namespace tarnwick::app
