// The web engine's processes under the reader window (real Debian dictionaries, reader_library.h):
// an XMLittre article runs without the unsandboxed zygote, and the web view put aside for a
// WordNet article is released after its keep time together with its page process; the next
// XMLittre article starts them again and shows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFile>

#include <map>

#include "reader_library.h"
#include "ui/reader/article_pane.h"

namespace tarnwick::app {
namespace {

// The command lines of the web engine's processes under this one (children of children too).
QStringList webEngineProcesses() {
  std::map<int, int> parent;
  for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool number = false;
    const int pid = name.toInt(&number);
    if (!number) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 1) parent[pid] = fields[1].toInt();
  }
  QStringList out;
  for (const auto& [pid, ignored] : parent) {
    int up = pid;
    while (up > 1 && up != ::getpid() && parent.contains(up)) up = parent[up];
    if (up != ::getpid() || pid == ::getpid()) continue;
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly)) continue;
    const QString command = QString::fromUtf8(cmdline.readAll().replace('\0', ' '));
    if (command.contains(QStringLiteral("QtWebEngineProcess"))) out << command;
  }
  return out;
}

class ArticleWebProcessesTest : public ReaderLibraryTest {};

TEST_F(ArticleWebProcessesTest, PutAsideWebViewIsReleasedWithItsPageProcessAndStartsAgain) {
  if (!littreInstalled()) GTEST_SKIP() << "XMLittre is not installed";
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  ui::ArticlePane* pane = view->articlePane();
  auto* html = showLittre(*view, "maison");
  ASSERT_NE(html, nullptr);
  ASSERT_TRUE(waitFor([&] { return pane->articlePainted(); }));
  const QStringList withPage = webEngineProcesses();
  EXPECT_FALSE(withPage.join('\n').contains(QStringLiteral("--no-zygote-sandbox"))) << withPage.join('\n').toStdString();

  pane->setWebViewKeepTime(std::chrono::milliseconds(50));
  submit(*view, QStringLiteral("house"));
  ASSERT_TRUE(showsResultsFor(*view, "house"));
  ASSERT_TRUE(selectEntryOfFormat(*view, dict::DictionaryFormat::dsl));
  EXPECT_TRUE(waitFor([&] { return !pane->keepsWebView() && webEngineProcesses().size() < withPage.size(); }))
      << "kept: " << pane->keepsWebView() << "; " << webEngineProcesses().join('\n').toStdString();

  ASSERT_NE(showLittre(*view, "maison"), nullptr);
  EXPECT_TRUE(waitFor([&] { return pane->articlePainted(); }));
  EXPECT_EQ(webEngineProcesses().size(), withPage.size());
  quit(delegate);
}

}  // namespace
}  // namespace tarnwick::app
