// The wizard at a first start: offered only over an empty library, and never over a word the
// command line asked for (`tarnwick --data DIR WORD`), which the reader window shows instead.
#include <QCoreApplication>

#include "app/setup_host.h"
#include "reader_library.h"
#include "ui/setup/setup_window.h"

namespace tarnwick::app {
namespace {

class SetupLaunchTest : public ReaderLibraryTest {};

TEST_F(SetupLaunchTest, TheWizardIsOfferedOnlyOverAnEmptyLibraryAndNeverOverAWord) {
  struct Case {
    const char* name;
    bool library;  // the profile holds the Debian dictionaries (a library made by dictprobe)
    const char* word;
    bool wizard;
  };
  const Case cases[] = {{"word-over-library", true, "house", false},
                        {"library", true, "", false},
                        {"word-over-empty", false, "house", false},
                        {"empty", false, "", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path data = dir_.path() / c.name;
    if (c.library) {
      fs::copy(data_, data, fs::copy_options::recursive);
    } else {
      fs::create_directories(data);
    }
    auto delegate = startApp(data, false, std::nullopt, {}, QString::fromUtf8(c.word));
    SetupHost& setup = delegate->setup();
    ASSERT_TRUE(waitFor([&] { return delegate->reader().lifecycle().isActive() && setup.launchOfferSettled(); }));
    if (c.wizard) {
      ASSERT_TRUE(waitFor([&] { return setup.window() && setup.window()->isVisible(); }));
      EXPECT_EQ(setup.controller().step.get(), setup::SetupStep::welcome);
    } else {
      QCoreApplication::processEvents();
      EXPECT_EQ(setup.window(), nullptr);
      EXPECT_EQ(setup.controller().step.get(), std::nullopt);
    }
    if (c.library && *c.word) {
      auto* view = rootView(*delegate);
      ASSERT_NE(view, nullptr);
      ASSERT_TRUE(showsResultsFor(*view, c.word));
      EXPECT_EQ(setup.window(), nullptr);
      tarnwick::testing::saveScreenshot(delegate->readerWindow(), "setup-launch-word-over-library");
    }
    quit(delegate);
  }
}

}  // namespace
}  // namespace tarnwick::app
