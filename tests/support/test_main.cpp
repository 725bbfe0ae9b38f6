// The main() of every test executable: GoogleTest's, then the shared task pool stopped, so that
// none of its threads (a job a case left running, such as a ZIM read-ahead) outlives main.
#include <gtest/gtest.h>

#include "runtime/task_pool.h"

int main(int argc, char** argv) {
  const tarnwick::runtime::SharedTaskPoolStop stopSharedPool;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
