// SettingWriteNotice: the line a window, pane or sheet shows when a settings store could not write
// a change (a full disk, a read-only or missing folder) — "Couldn't save the change: <the
// system's reason>" in red, in the interface language (the reason too, where the tables have its
// words: ui/write_failure_text.h) — and hides again when a watched store
// writes its next change. Controls need no code of their own for it: they write through the
// store as usual (a failed write never throws), read the store again when the write failed,
// and the notice hears of the failure from the store (SettingsStore::observeFailures).
//
// A window may watch several stores (the reader's and the application's are two files with
// `--data`); watching one store twice changes nothing. Store observers run on the writing
// thread: the notice follows on its own (UI) thread, at once when the write was made there.
//
// A pane whose changes go to another store (the dictionary registry) shows the same line for a
// change that threw: showFailure(error) says why (a full disk, an input/output error or a file
// that may not be written in the interface language, as above; the database's own words else),
// dismiss() hides it once a change went through. attempt() does both around one change and writes
// the failure to the log.
//
// Object name "settings.write-failure". Text from the reader's string tables. UI thread only.
#pragma once

#include <QLabel>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/observable.h"

namespace tarnwick::settings {
class SettingsStore;
}

namespace tarnwick::ui {

class SettingWriteNotice final : public QLabel {
  Q_OBJECT

 public:
  // `language` gives the interface language whenever the line is worded.
  explicit SettingWriteNotice(std::function<std::string()> language, QWidget* parent = nullptr);
  ~SettingWriteNotice() override;

  void watch(const std::shared_ptr<settings::SettingsStore>& store);
  // Words the line shown again in the current language.
  void retranslate();
  // Shows the line for a change that threw `error`.
  void showFailure(const std::exception& error);
  // Hides the line (a later change went through).
  void dismiss();
  // Runs `change`: true when it went through (the line hides); when it throws, the failure is
  // logged with `what` ("disable a dictionary"), shown, and the answer is false.
  bool attempt(std::string_view what, const std::function<void()>& change);

 private:
  void showFailure(int error);

  std::function<std::string()> language_;
  std::vector<std::weak_ptr<settings::SettingsStore>> watched_;
  std::vector<runtime::Subscription> subscriptions_;
  int error_ = 0;        // the errno of the failure shown; 0 when none is or it has no errno
  std::string reason_;  // the reason of a failure without an errno
};

}  // namespace tarnwick::ui
