// WebModule: the web engine's views (HTML articles, the help window) come from the web module,
// libtarnwick_web.so, loaded on their first use, so a start that shows only DSL or text articles
// never loads the web engine's libraries (some 25 MiB resident and 0.1 s of relocation at start).
// The module's code resolves our own types against the program, which exports them; it links
// only the toolkit's libraries.
//
// The module sits beside the program as installed, <bin>/../<libdir>/tarnwick/, in the build tree
// too. Executables that link the web code themselves (tests) give its factories with provide()
// and never load the module. UI thread only.
#pragma once

class QWidget;

namespace tarnwick::ui {

class HelpView;
class WebArticleView;

struct WebModuleFactories {
  WebArticleView* (*makeArticleView)(QWidget* parent) = nullptr;
  HelpView* (*makeHelpWindow)() = nullptr;
};

class WebModule {
 public:
  // The module's factories, the module loaded on the first call (its schemes registered and its
  // drawing chosen before its first web object); null when it cannot be loaded (said once in the
  // log; the caller shows its stand-in).
  static const WebModuleFactories* factories();
  // Factories of web code linked into the executable: factories() returns these from now on.
  static void provide(const WebModuleFactories& factories);
};

}  // namespace tarnwick::ui

// The module's one entry point: registers the web schemes, chooses the web drawing and returns
// the factories. Runs once per process (later calls return the same factories).
extern "C" const tarnwick::ui::WebModuleFactories* tarnwick_web_module();
