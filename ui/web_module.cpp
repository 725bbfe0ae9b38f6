/*
 * Finds the web view factories once and keeps the result, a failure included. provide() fills the
 * same cache, so it must come before the first factories() call if the library is to stay
 * unloaded.
 */
#include "ui/web_module.h"

#include <QCoreApplication>
#include <QLibrary>

#include <optional>

#include "runtime/log.h"

namespace tarnwick::ui {
namespace {

const runtime::Logger& log() {
  static const runtime::Logger logger("org.tarnwick.ui", "web-module");
  return logger;
}

// Set once: the factories, or nothing after a failed load.
std::optional<const WebModuleFactories*>& loaded() {
  static std::optional<const WebModuleFactories*> factories;
  return factories;
}

const WebModuleFactories* load() {
  const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/" TARNWICK_WEB_MODULE_PATH);
  QLibrary library(path);
  library.setLoadHints(QLibrary::ResolveAllSymbolsHint);  // RTLD_NOW: a missing symbol fails here, not later
  using Entry = const WebModuleFactories* (*)();
  // resolve() loads the library itself, so null covers both a missing file and a missing symbol.
  // The library stays loaded after `library` goes out of scope.
  const auto entry = reinterpret_cast<Entry>(library.resolve("tarnwick_web_module"));
  if (entry == nullptr) {
    log().error("cannot load the web module: {}", library.errorString().toStdString());
    return nullptr;
  }
  log().notice("web module loaded: {}", path.toStdString());
  return entry();
}

}  // namespace

const WebModuleFactories* WebModule::factories() {
  auto& factories = loaded();
  // Empty means not tried yet; holding null means the load failed and isn't repeated.
  if (!factories) factories = load();
  return *factories;
}

void WebModule::provide(const WebModuleFactories& factories) {
  static WebModuleFactories provided;
  provided = factories;
  loaded() = &provided;
}

}  // namespace tarnwick::ui
