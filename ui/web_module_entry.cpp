// The web module's entry point (ui/web_module.h): what the web engine needs before its first
// object, then the factories of its views.
#include <QQuickWindow>
#include <QSGRendererInterface>

#include "ui/article/html/article_schemes.h"
#include "ui/article/html/html_article_view.h"
#include "ui/help/help_window.h"
#include "ui/web_module.h"
#include "ui/web_rendering.h"

extern "C" __attribute__((visibility("default"))) const tarnwick::ui::WebModuleFactories* tarnwick_web_module() {
  using namespace tarnwick::ui;
  static const WebModuleFactories factories = [] {
    registerArticleSchemes();
    registerHelpScheme();
    if (webDrawsInSoftware()) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    WebModuleFactories made;
    made.makeArticleView = [](QWidget* parent) -> WebArticleView* { return new HtmlArticleView(parent); };
    made.makeHelpWindow = []() -> HelpView* { return new HelpWindow(); };
    return made;
  }();
  return &factories;
}
