#include "app/application.h"
#include "app/crash_setup.h"

int main(int argc, char** argv) {
  tarnwick::app::setUpCrashCapture(argc, argv);  // first: a crash from here on leaves a record
  const int status = tarnwick::app::run(argc, argv);
  tarnwick::app::finishCrashCapture();
  return status;
}
