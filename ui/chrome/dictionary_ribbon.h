// DictionaryRibbon: the row of dictionary chips in the controls bar — one per dictionary the
// look-up view model offers for the ribbon (ribbonSources), in that order: the dictionary's
// picture (DictionaryIconCache: its own or its badge; over it a tooltip with its title), the
// name, and badges for its indexes. A chip shows whether the dictionary takes part in look-ups
// (enabled and not muted for this session), whether the article on screen comes from it, and
// whether it is being indexed. A click mutes or unmutes it for the session
// (toggleSessionMute); dragging a chip onto another moves it before (left half) or after (right
// half) that one (reorderRibbon, which stores the order in the registry). When the chips do not
// fit even at their icon-only width, the ribbon becomes a scrolling row of icon-only chips with
// two arrow buttons. A chip too narrow for its whole title names it on its tooltip's first line.
//
// Indexing state comes in through setIndexing (an identifier → running?, fraction) so the ribbon
// needs no indexing service of its own; without it no chip shows a spinner.
//
// Object names: chips "ribbon.chip" with the dictionary id as property "dictionaryID";
// arrows "ribbon.left", "ribbon.right".
#pragma once

#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dict/uuid.h"

class QHBoxLayout;
class QToolButton;

namespace tarnwick::lookup {
class LookupViewModel;
}

namespace tarnwick::ui::chrome {

class RibbonChip;

class DictionaryRibbon final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kIconSize = 14;
  static constexpr int kIconTextSpacing = 4;
  static constexpr int kHPadding = 8;
  static constexpr int kChipSpacing = 6;
  static constexpr int kRowHeight = 24;

  using IsIndexing = std::function<bool(const dict::Uuid&)>;
  using IndexFraction = std::function<std::optional<double>(const dict::Uuid&)>;

  explicit DictionaryRibbon(std::shared_ptr<lookup::LookupViewModel> vm, QWidget* parent = nullptr);
  ~DictionaryRibbon() override;

  void setIndexing(IsIndexing isIndexing, IndexFraction fraction);
  // Brings the chips up to the view model now: new chips for new dictionaries; a chip whose
  // dictionary, state and tooltip are what they were is neither described, measured nor painted
  // again.
  void refresh();
  // refresh() once, after the changes published in this turn of the event loop (every change
  // the view model publishes asks for one).
  void scheduleRefresh();

  // The chips shown, in order.
  std::vector<QWidget*> chips() const;
  bool isScrolling() const { return scrolling_; }

  // What a drop of `payload` on the chip of `target` at horizontal position `x` of a chip `width`
  // wide does: true when the view model took the new order (false when the registry refused it,
  // which changes nothing).
  bool drop(const QString& payload, const dict::Uuid& target, double x, double width);
  // The widths of the chips: natural widths when they fit, else an equal share of `available`
  // for each, where a chip that needs less keeps its natural width and leaves the rest to the
  // others (never below a chip's minimum).
  static std::vector<double> fit(const std::vector<std::pair<double, double>>& metrics, double available);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void layoutChips();
  void step(int by);

  std::shared_ptr<lookup::LookupViewModel> vm_;
  IsIndexing isIndexing_;
  IndexFraction fraction_;
  std::vector<RibbonChip*> chips_;
  QScrollArea* scroll_;
  QWidget* row_;
  QWidget* arrows_;
  QToolButton* left_;
  QToolButton* right_;
  bool scrolling_ = false;
  bool refreshPending_ = false;
  int scrollIndex_ = 0;
  std::optional<dict::Uuid> dropTarget_;
  std::string locale_;  // the interface language the chips were made in

  friend class RibbonChip;
};

}  // namespace tarnwick::ui::chrome
