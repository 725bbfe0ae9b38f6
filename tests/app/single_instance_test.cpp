#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "app/single_instance.h"
#include "temp_dir.h"

namespace tarnwick::app {
namespace {

TEST(SingleInstance, TheSocketIsPerDataFolderAndOneLeftByADeadInstanceIsReplaced) {
  tarnwick::testing::TempDir dir;
  const QString a = QString::fromStdString((dir / "a").string());
  const QString b = QString::fromStdString((dir / "b").string());
  EXPECT_NE(SingleInstance(a).socketPath(), SingleInstance(b).socketPath());
  EXPECT_EQ(SingleInstance(a).socketPath(), SingleInstance(a + "/").socketPath()) << "the same folder";
  EXPECT_TRUE(SingleInstance(a).socketPath().startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));

  // What a killed instance leaves: a socket file nobody listens on.
  SingleInstance first(a);
  {
    QFile stale(first.socketPath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  }
  ASSERT_EQ(first.claim(QString(), std::chrono::milliseconds(2000)), SingleInstance::Role::first);
  EXPECT_FALSE(QFileInfo(first.socketPath()).isFile()) << "the stale file was replaced by the socket";
}

}  // namespace
}  // namespace tarnwick::app
