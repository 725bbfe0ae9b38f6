#include "app/application.h"
#include "app/crash_setup.h"
#include "base/open_file_limit.h"
#include "runtime/task_pool.h"

int main(int argc, char** argv) {
  tarnwick::app::setUpCrashCapture(argc, argv);  // first: a crash from here on leaves a record
  tarnwick::base::raiseOpenFileLimit();             // a large library beside the window system
  int status = 0;
  {
    // The shared task pool's threads (ZIM read-ahead) are joined before main returns.
    const tarnwick::runtime::SharedTaskPoolStop stopSharedPool;
    status = tarnwick::app::run(argc, argv);
  }
  tarnwick::app::finishCrashCapture();
  return status;
}
