// The web engine's libraries are loaded only with the first web view: the real program, started
// on the shared reader library with a plain-text article, holds none of them; an HTML article
// handed to it afterwards loads the web module and is painted.
#include <gtest/gtest.h>

#include <QProcess>

#include "reader_library.h"
#include "web_libraries_mapped.h"
#include "installed.h"

namespace tarnwick::app {
namespace {

class WebModuleLoadingTest : public ReaderLibraryTest {};

TEST_F(WebModuleLoadingTest, APlainTextArticleLoadsNoWebEngineAndTheFirstHtmlArticleLoadsIt) {
  if (!webArticleDictionaryInstalled()) TARNWICK_SKIP_OUTSIDE_CI(kNoWebArticleDictionary);
  const QString data = QString::fromStdString(data_.string());
  QProcess program;
  QByteArray log;
  QObject::connect(&program, &QProcess::readyReadStandardError, [&] { log += program.readAllStandardError(); });
  program.start(TARNWICK_BINARY, {"--data", data, "house"});
  ASSERT_TRUE(waitFor([&] { return log.contains("first article shown") || program.state() == QProcess::NotRunning; }))
      << log.toStdString();
  ASSERT_EQ(program.state(), QProcess::Running) << log.toStdString();
  EXPECT_EQ(webLibrariesMapped(program.processId()), QStringList()) << log.toStdString();

  // A second start hands its word to the running program, which shows its one article, FreeDict
  // English-French's web page ("letterbox" is in no other dictionary of the library).
  QProcess second;
  second.start(TARNWICK_BINARY, {"--data", data, "letterbox"});
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(waitFor([&] { return log.contains("article web view: first article painted"); })) << log.toStdString();
  EXPECT_TRUE(log.contains("web module loaded")) << log.toStdString();
  EXPECT_TRUE(webLibrariesMapped(program.processId()).contains("libQt6WebEngine"));
  EXPECT_FALSE(log.contains("cannot load the web module")) << log.toStdString();

  program.terminate();
  ASSERT_TRUE(waitFor([&] { return program.state() == QProcess::NotRunning; }));
  EXPECT_EQ(program.exitCode(), 0) << log.toStdString();
}

}  // namespace
}  // namespace tarnwick::app
