/*
 * Registers the four article schemes with the web engine, at most once per process, each with the
 * syntax that decides how its addresses are parsed.
 */
#include "ui/article/html/article_schemes.h"

#include <QWebEngineUrlScheme>

namespace tarnwick::ui {

void registerArticleSchemes() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  const auto add = [](const char* name, QWebEngineUrlScheme::Syntax syntax) {
    QWebEngineUrlScheme scheme(name);
    scheme.setSyntax(syntax);
    // Host syntax has no port part, so the scheme declares none.
    if (syntax == QWebEngineUrlScheme::Syntax::Host) scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    QWebEngineUrlScheme::registerScheme(scheme);
  };
  add("mdict", QWebEngineUrlScheme::Syntax::Host);
  add("sound", QWebEngineUrlScheme::Syntax::Path);
  add("bword", QWebEngineUrlScheme::Syntax::Path);
  add("zim", QWebEngineUrlScheme::Syntax::Host);
}

}  // namespace tarnwick::ui
