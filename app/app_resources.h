// The program's compiled-in resources (app.qrc: the artwork and the WordNet licence notices) live
// in the static library tarnwick_app; ensureAppResources() registers them once, from any thread.
#pragma once

namespace tarnwick::app {

void ensureAppResources();

}  // namespace tarnwick::app
