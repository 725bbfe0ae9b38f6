// The crash review window over a real store in a temporary folder: the review state with its
// disclosure showing the exact envelope, a send reaching the loopback receiver once, a failed send
// and its retry, and the window without a destination (keep or delete only, no consent text).
// Screenshots light, dark and right to left.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <fstream>

#include <nlohmann/json.hpp>

#include "chrome_test_support.h"
#include "crash/crash_controller.h"
#include "loopback_receiver.h"
#include "qt_test_support.h"
#include "settings/settings_store.h"
#include "shell/host_l10n.h"
#include "shell/language_controller.h"
#include "temp_dir.h"
#include "ui/crash/crash_review_window.h"
#include "ui/crash/crash_texts.h"
#include "ui/qt_executor.h"
#include "window_language.h"

namespace tarnwick::ui {
namespace {

namespace fs = std::filesystem;
using crash::CrashReviewState;
using testing::waitFor;

// Drives the review window over a real controller and store, with a made-up event in place of a
// crash. Each window test calls make, then puts segvEvent into the store or spoils its folder, and
// calls refresh; the presentation then opens the window, so tests wait for it to appear before
// pressing buttons and comparing labels, controller state and received requests. The event has two
// frames inside one listed image: at offsets 0x1234 and 0x5678 from its base, both below its size
// of 1048576 bytes. The final test needs no window and checks the consent text by language and
// address.
nlohmann::json segvEvent() {
  return {{"exception", {{"values", nlohmann::json::array({{{"type", "SIGSEGV"},
                                                            {"stacktrace", {{"frames", nlohmann::json::array({
                                                                                {{"instruction_addr", "0x55d0c0de1234"}, {"image_addr", "0x55d0c0de0000"}},
                                                                                {{"instruction_addr", "0x55d0c0de5678"}, {"image_addr", "0x55d0c0de0000"}},
                                                                            })}}}}})}}},
          {"threads", {{"values", nlohmann::json::array({{{"crashed", true}}})}}},
          {"debug_meta", {{"images", nlohmann::json::array({{{"debug_id", "c0ffee00-1234-5678-9abc-def012345678"},
                                                             {"image_addr", "0x55d0c0de0000"},
                                                             {"image_size", 1048576},
                                                             {"arch", "x86_64"}}})}}}};
}

// Holds the parts a review window needs. The controller, window and presentation stay null until a
// test calls make, because the destination is fixed when the controller is built and differs
// between tests.
class CrashWindowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The window was built on a reference to the controller, so it goes first.
    window_.reset();
    controller_.reset();
  }

  // An empty destination stands for a build that cannot send. The order matters: the window needs
  // the controller, and the presentation's callback uses the window.
  void make(std::optional<crash::HostCrashDestination> destination) {
    controller_ = std::make_unique<crash::HostCrashController>(executor_, pool_, temp / "CrashReports", destination);
    window_ = std::make_unique<CrashReviewWindow>(*controller_, *language_);
    // The callback looks up window_ when it is called, so the window has to be in place by the
    // time the controller asks to be presented.
    presentation_ = std::make_unique<CrashPresentation>(*controller_, [this] { window_->present(); });
  }
  QLabel* status() const { return window_->statusLine(); }
  // The label must exist by then, since findChild gives null for an unknown name. A label that
  // appears later is awaited first, as the sent line is below.
  QString labelText(const char* name) const { return window_->findChild<QLabel*>(name)->text(); }
  // Takes the right-to-left pictures in Hebrew, then waits until the title is English again,
  // because the checks that follow compare English texts.
  void screenshots(const QString& name) {
    testing::saveLookScreenshots(*window_, name, [this](bool rtl) {
      language_->select(rtl ? shell::HostLanguage::hebrew : shell::HostLanguage::english);
    });
    ASSERT_TRUE(waitFor([this] { return window_->windowTitle() == "Crash Report"; })) << "back in English";
  }

  // Declared first and so destroyed last: the settings and the crash store live inside this
  // folder.
  testing::TempDir temp;
  QtUiExecutor executor_;
  runtime::TaskPool pool_{2};
  testing::WindowLanguage look_{temp / "settings"};
  // An alias for the controller that look_ owns, so look_ has to be declared above it.
  std::unique_ptr<shell::HostLanguageController>& language_ = look_.controller;
  std::unique_ptr<crash::HostCrashController> controller_;
  std::unique_ptr<CrashReviewWindow> window_;
  std::unique_ptr<CrashPresentation> presentation_;
};

TEST_F(CrashWindowTest, ReviewShowsTheExactEnvelopeAndASendReachesTheReceiverOnce) {
  testing::LoopbackReceiver receiver;
  make(crash::HostCrashDestination::configured(receiver.envelopeURL(), std::nullopt));
  // Writes to the store directly, behind the controller's back, so the controller learns of the
  // report only through the refresh on the next line.
  const std::string id = controller_->store().capture(segvEvent());
  controller_->refresh();
  ASSERT_TRUE(waitFor([&] { return window_->isVisible(); })) << "the presentation opens the window by itself";
  // Opening the window has used up the request to present, so the same report does not ask for the
  // window a second time.
  EXPECT_FALSE(controller_->shouldPresent());

  EXPECT_TRUE(window_->deleteButton()->isEnabled());
  EXPECT_TRUE(window_->keepButton()->isEnabled());
  EXPECT_EQ(window_->keepButton()->text(), "Later");
  EXPECT_TRUE(window_->sendButton()->isEnabled());
  EXPECT_FALSE(status()->isVisible()) << "no status line in review";
  EXPECT_EQ(labelText("host.crash.destination"), "Destination: 127.0.0.1");
  EXPECT_EQ(labelText("host.crash.report-id"), QString::fromStdString("Report ID: " + id));
  // The texts are compared only after the toggle is pressed, so both the collapsed start and the
  // opening are covered.
  EXPECT_FALSE(window_->preview()->isVisible()) << "the disclosure starts collapsed";
  window_->detailsToggle()->click();
  ASSERT_TRUE(window_->preview()->isVisible());
  // Copied before the send, to be compared later with the body the receiver got.
  const std::string preview = controller_->state().crash->preview();
  EXPECT_EQ(window_->preview()->toPlainText().toStdString(), preview);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. For an id of abc the envelope must begin with {"event_id":"abc"} and a line feed.
  EXPECT_EQ(preview.rfind(R"({"event_id":")" + id + "\"}\n", 0), 0u);
  screenshots(QStringLiteral("crash-review"));

  window_->sendButton()->click();
  ASSERT_TRUE(waitFor([&] { return controller_->state().kind == CrashReviewState::sent; }));
  ASSERT_TRUE(receiver.waitForRequests(1));
  const auto requests = receiver.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, preview) << "the bytes shown are the bytes sent";
  // The controller may reach its state before the window has caught up, so the sent label is
  // awaited and not expected at once.
  ASSERT_TRUE(waitFor([&] { return window_->findChild<QLabel*>("host.crash.sent") != nullptr; }));
  EXPECT_EQ(window_->findChild<QLabel*>("host.crash.sent")->text(), "Report sent. The prepared local copy has been removed.");
  EXPECT_EQ(labelText("host.crash.report-id"), QString::fromStdString("Report ID: " + id));
  EXPECT_FALSE(window_->detailsToggle()->isVisible());
  // After a send nothing is left to delete or send again; the keep button alone stays enabled and
  // its text turns from Later to Close.
  EXPECT_FALSE(window_->deleteButton()->isEnabled());
  EXPECT_FALSE(window_->sendButton()->isEnabled());
  EXPECT_TRUE(window_->keepButton()->isEnabled());
  EXPECT_EQ(window_->keepButton()->text(), "Close");
  EXPECT_TRUE(fs::is_empty(crash::pendingFolder(controller_->root())));
  EXPECT_TRUE(status()->isVisible());
  QApplication::processEvents();  // the layout of the labels that appeared
  testing::saveScreenshot(*window_, QStringLiteral("crash-sent"));
  // Counted again after the events were processed, so a second request triggered by the update of
  // the window would show here.
  EXPECT_EQ(receiver.requests().size(), 1u) << "nothing more is sent";
}

TEST_F(CrashWindowTest, AFailedSendShowsItsLineAndMaySendAgain) {
  // The receiver answers with status 500 until setStatus changes it, so the first send fails after
  // a complete request.
  testing::LoopbackReceiver receiver(500);
  make(crash::HostCrashDestination::configured(receiver.envelopeURL(), std::nullopt));
  controller_->store().capture(segvEvent());
  controller_->refresh();
  ASSERT_TRUE(waitFor([&] { return window_->isVisible(); }));
  // Must come before the click. With the answer held back the send stays in progress, so the
  // sending state can be examined without a race.
  receiver.holdAnswers();
  window_->sendButton()->click();
  ASSERT_TRUE(receiver.waitForRequests(1));
  ASSERT_TRUE(waitFor([&] { return status()->text() == "Sending the approved report…"; }));
  // During a send all three buttons are disabled, so the report can be neither deleted nor put off
  // while its request is open.
  EXPECT_FALSE(window_->deleteButton()->isEnabled());
  EXPECT_FALSE(window_->keepButton()->isEnabled());
  EXPECT_EQ(window_->keepButton()->text(), "Later");
  EXPECT_FALSE(window_->sendButton()->isEnabled());
  testing::saveScreenshot(*window_, QStringLiteral("crash-sending"));
  // Lets the 500 go out, which moves the window from sending to failed.
  receiver.release();
  ASSERT_TRUE(waitFor([&] {
    return status()->text() ==
           "Sending did not complete. Nothing will retry automatically. You may retry or delete the local report.";
  }));
  EXPECT_EQ(controller_->state().kind, CrashReviewState::failed);
  EXPECT_TRUE(window_->sendButton()->isEnabled());
  EXPECT_TRUE(window_->deleteButton()->isEnabled());
  // Only the answer changes; the second request comes from the click on the next line.
  receiver.setStatus(200);
  window_->sendButton()->click();
  ASSERT_TRUE(waitFor([&] { return controller_->state().kind == CrashReviewState::sent; }));
  // Exactly two requests for two clicks: the failure in between caused no retry of its own.
  EXPECT_EQ(receiver.requests().size(), 2u);
  EXPECT_EQ(receiver.requests()[0].body, receiver.requests()[1].body) << "the same report again";
}

TEST_F(CrashWindowTest, WithoutADestinationTheReportCanOnlyBeKeptOrDeleted) {
  make(std::nullopt);
  controller_->store().capture(segvEvent());
  controller_->refresh();
  ASSERT_TRUE(waitFor([&] { return window_->isVisible(); }));
  EXPECT_FALSE(window_->sendButton()->isEnabled());
  EXPECT_TRUE(window_->deleteButton()->isEnabled());
  EXPECT_EQ(labelText("host.crash.destination"), "Destination: Not configured — you can keep or delete this report");
  // Visibility and text are tested together, so a hidden label may still hold the wording.
  for (QLabel* label : window_->findChildren<QLabel*>()) {
    EXPECT_FALSE(label->isVisible() && label->text().contains("Vantor")) << "no consent text for a service not used";
  }
  screenshots(QStringLiteral("crash-no-destination"));
  // Deleting needs no destination. It takes effect later, so the status line is awaited before the
  // state is read.
  window_->deleteButton()->click();
  ASSERT_TRUE(waitFor([&] { return status()->text() == "No pending crash report."; }));
  EXPECT_EQ(controller_->state().kind, CrashReviewState::empty);
  EXPECT_EQ(window_->keepButton()->text(), "Close");
  EXPECT_FALSE(window_->deleteButton()->isEnabled());
  // Hiding is expected by the time click() returns, hence no wait.
  window_->keepButton()->click();
  EXPECT_FALSE(window_->isVisible());

  // The menu command refreshes and opens the window itself.
  controller_->store().capture(segvEvent());
  // No refresh is called here and nothing is awaited after it, so the command itself must have
  // read the new report and shown the window before it returns. It also leaves no open request to
  // present.
  reviewCrashReports(*controller_, *window_);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_FALSE(controller_->shouldPresent());
  EXPECT_EQ(controller_->state().kind, CrashReviewState::review);
}

TEST_F(CrashWindowTest, AnUnreadableStoreAndAChangeOfLanguage) {
  make(std::nullopt);
  fs::create_directories(temp / "CrashReports");
  // A regular file takes the place of the pending folder, so the store cannot use it as a
  // directory. The parent is created first, since opening the file for writing would not create
  // it.
  std::ofstream(crash::pendingFolder(temp / "CrashReports")) << "not a folder";
  controller_->refresh();
  ASSERT_TRUE(waitFor([&] { return window_->isVisible(); }));
  EXPECT_EQ(status()->text(), "Could not prepare the local report. Nothing was uploaded.");
  // With no report loaded there is nothing to delete, but the window can still be closed.
  EXPECT_FALSE(window_->deleteButton()->isEnabled());
  EXPECT_TRUE(window_->keepButton()->isEnabled());
  language_->select(shell::HostLanguage::german);
  // The language changes while the window is open, with no refresh. Only the button is awaited;
  // the title and the status line are then read at once, so they must change in the same update.
  ASSERT_TRUE(waitFor([&] { return window_->keepButton()->text() == "Schließen"; }));
  EXPECT_EQ(window_->windowTitle(), QString::fromUtf8("Absturzbericht"));
  EXPECT_EQ(status()->text(), "Der lokale Bericht konnte nicht vorbereitet werden. Es wurde nichts hochgeladen.");
}

// Where access and deletion requests go: the support address, or in a build without one the
// developer, in a whole sentence (it read "contact  with the report ID"), in every language.
TEST(CrashConsentDetails, NameTheAddressOrTheDeveloper) {
  tarnwick::testing::TempDir folder;
  tarnwick::testing::WindowLanguage language(folder.path());
  for (const auto chosen : {shell::HostLanguage::english, shell::HostLanguage::french, shell::HostLanguage::hebrew,
                            shell::HostLanguage::japanese}) {
    // The text function receives no language, so it has to follow the selection made here.
    language.controller->select(chosen);
    // An empty address stands for a build without one, and each language is tried with both.
    for (const std::string_view address : {std::string_view(), std::string_view("privacy@example.org")}) {
      const QString details = crashConsentDetails(address);
      // Adds the full text to a failure message, which would otherwise not tell which language and
      // address were being tried.
      SCOPED_TRACE(details.toStdString());
      // A placeholder still in the text would mean the address or its replacement was not put in.
      EXPECT_FALSE(details.contains(QStringLiteral("%@")));
      // Two spaces in a row are the trace of an empty address inserted into the sentence.
      EXPECT_FALSE(details.contains(QStringLiteral("  ")));
      EXPECT_EQ(details.contains(QStringLiteral("privacy@example.org")), !address.empty());
      // Comparing two booleans checks both directions: the English sentence must appear for
      // English without an address, and must not for the other seven combinations. French without
      // an address, for example, compares false with false.
      EXPECT_EQ(chosen == shell::HostLanguage::english && address.empty(),
                details.contains(QStringLiteral("contact the developer with the report ID")));
    }
  }
  // Put back because the selection reaches code that was not given this controller, so it could
  // outlast the test.
  language.controller->select(shell::HostLanguage::english);
}

}  // namespace
}  // namespace tarnwick::ui
