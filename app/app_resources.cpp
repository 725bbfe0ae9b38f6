#include "app/app_resources.h"

#include <QtGlobal>

#include <mutex>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void registerAppResources() { Q_INIT_RESOURCE(app); }

namespace tarnwick::app {

void ensureAppResources() {
  static std::once_flag once;
  std::call_once(once, registerAppResources);
}

}  // namespace tarnwick::app
