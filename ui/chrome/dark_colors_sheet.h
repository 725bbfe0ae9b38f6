// DarkColorsSheet: the window-modal sheet in which the user fixes one dictionary's colours for the
// dark article page. It samples the dictionary (companion style sheet plus the HTML articles of
// its first 40 headwords, colours::DarkColorSampling) on the task pool, lists every colour a
// style-sheet rule gives to text with a preview of it and of its replacement on the dark page
// colour, switches on the low-contrast ones with their suggestion, restores fixes saved before,
// and on Save writes the switched-on fixes, one per selector, to the overrides store under the
// dictionary's index key (other dictionaries' fixes stay untouched) and closes. A save the
// settings store cannot write leaves the sheet open with a line saying why
// ("settings.write-failure").
//
// The sampling task holds the dictionary source itself (a dictionary removed meanwhile stays
// alive until the task ends), is asked to stop when the sheet closes, and its result is handed to
// the sheet only while the sheet still exists and is still waiting for that very analysis: a
// result never lands on a closed or destroyed sheet.
//
// Object names: "dark.reanalyze", "dark.reset", "dark.cancel", "dark.save", "dark.header",
// "dark.empty", rows "dark.row.<hex>" with a check box "dark.switch".
#pragma once

#include <QDialog>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "colours/article_color_analyzer.h"
#include "dict/dictionary_source.h"
#include "reader/article_color_store.h"
#include "runtime/observable.h"
#include "runtime/task_pool.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tarnwick::ui {
class SettingWriteNotice;
}

namespace tarnwick::ui::chrome {

struct DarkColorsInput {
  std::string dictTitle;
  std::string dictKey;  // the dictionary's confirmed index key (IndexCoordinator::indexKey)
  std::optional<std::string> css;  // the companion style sheet
  dict::DictionarySourcePtr source;
  std::string darkBackgroundHex = "201E16";  // "articleBackgroundDarkHex"
};

class DarkColorsSheet final : public QDialog {
  Q_OBJECT

 public:
  struct Choice {
    bool enabled = false;
    std::string hex;
  };

  // Starts the first analysis when shown. REQUIRES: `pool` and `uiLocale` outlive the sheet.
  DarkColorsSheet(DarkColorsInput input, reader::ArticleColorStore store, runtime::TaskPool& pool,
                  runtime::Observable<std::string>& uiLocale, QWidget* parent = nullptr);
  ~DarkColorsSheet() override;

  void analyze();
  // Writes the switched-on fixes; false when the settings store could not write them (the
  // sheet's notice line then says why and the stored fixes are unchanged).
  bool save();
  void resetAll();
  // The row edits: the switch of a finding, and a colour picked for it (stored upper case).
  void setEnabled(const std::string& hex, bool on);
  void pickColor(const std::string& hex, const QColor& color);

  bool isAnalyzing() const { return analyzing_; }
  const std::vector<colours::ArticleColorFinding>& findings() const { return findings_; }
  const std::map<std::string, Choice>& choices() const { return choices_; }

  void done(int result) override;

 Q_SIGNALS:
  void analyzed();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  std::vector<const colours::ArticleColorFinding*> targetable() const;
  void applyFindings(std::vector<colours::ArticleColorFinding> findings);
  void rebuild();
  void showTexts();

  DarkColorsInput input_;
  reader::ArticleColorStore store_;
  runtime::TaskPool& pool_;
  runtime::Observable<std::string>& uiLocale_;
  std::vector<colours::ArticleColorFinding> findings_;
  std::map<std::string, Choice> choices_;
  bool analyzing_ = true;
  bool started_ = false;
  std::uint64_t analysis_ = 0;  // the analysis the sheet waits for; raised on every start and on close
  runtime::TaskHandle task_;

  QLabel* title_;
  QLabel* status_;
  QStackedWidget* content_;
  QLabel* header_;
  QWidget* rows_;
  QVBoxLayout* rowsLayout_;
  QLabel* emptyTitle_;
  QLabel* emptyDetail_;
  QPushButton* reanalyze_;
  QPushButton* reset_;
  QPushButton* cancel_;
  QPushButton* save_;
  SettingWriteNotice* writeNotice_;
};

}  // namespace tarnwick::ui::chrome
