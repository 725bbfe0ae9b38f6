// The help window ("tarnwick-help"): the local help page of the selected interface language
// (pages/index.html for English, pages/index.<code>.html for the others, compiled in), its
// placeholders filled by shell::HostBranding::helpHTML, shown in a locked-down web view: an
// off-the-record profile, page JavaScript off, every request but our "tarnwick-help" scheme
// refused, every navigation refused but the page's own load and jumps inside it, no new windows.
// A language without a page shows "Help is unavailable" (never another language's page). The
// page takes the application's theme: its colours come from the window's palette
// (shell::withHelpPageColors) and a change of theme shows it again in the new ones.
//
// The page is served by a scheme handler, never setHtml (whose data: address the navigation
// rule would have to let through). UI thread only.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlSchemeHandler>

#include "ui/help/help_view.h"

#include <optional>
#include <string>

class QWebEngineView;

namespace tarnwick::ui {

class SchemeRequestInterceptor;

// Registers the help scheme with the web engine. Call once, before the first web view.
void registerHelpScheme();

// The resource path of the page for an interface language code ("en" → ":/help/index.html"),
// or nothing when the build has no page for it.
std::optional<QString> helpPagePath(const std::string& code);

class HelpWindow final : public HelpView {
  Q_OBJECT
 public:
  explicit HelpWindow(QWidget* parent = nullptr);
  ~HelpWindow() override;

  // Shows the page of `code` (the selected interface language); reloads only when the filled page
  // differs from the one shown.
  void showLanguage(const std::string& code) override;
  QWebEngineView* webView() const { return web_; }
  const QByteArray& page() const { return page_; }
  int refusedNavigations() const;
  int refusedRequests() const;

 Q_SIGNALS:
  void pageLoaded(bool ok);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  class Page;
  class Handler;
  QWebEngineView* web_ = nullptr;
  Page* webPage_ = nullptr;
  Handler* handler_ = nullptr;
  SchemeRequestInterceptor* interceptor_ = nullptr;
  QByteArray page_;
  std::optional<std::string> language_;  // the code shown, once one has been
  int generation_ = 0;
};

}  // namespace tarnwick::ui
