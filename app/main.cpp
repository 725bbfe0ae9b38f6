#include "app/application.h"
#include "app/crash_setup.h"
#include "runtime/task_pool.h"

int main(int argc, char** argv) {
  tarnwick::app::setUpCrashCapture(argc, argv);  // first: a crash from here on leaves a record
  int status = 0;
  {
    // The shared task pool's threads (ZIM read-ahead) are joined before main returns.
    const tarnwick::runtime::SharedTaskPoolStop stopSharedPool;
    status = tarnwick::app::run(argc, argv);
  }
  tarnwick::app::finishCrashCapture();
  return status;
}
