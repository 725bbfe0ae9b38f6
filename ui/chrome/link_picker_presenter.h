// LinkPickerPresenter: the owner of the link menu's popover — the list of entries a
// cross-reference leads to — opened on a click or after the pointer rests on a link.
//
// Click popover: a Qt::Popup frame (it takes the pointer and closes on a click outside, calling
// onDismiss). Hover popover: a frameless tool-tip window shown without activation that does NOT
// take the pointer (so the article keeps reporting the word under it); while it is up an
// application event filter plays the event monitor: Escape closes it (consumed), a scroll closes
// it, a click outside closes it unless it pins it, pointer moves schedule the exit. It opens 0.5 s
// after the pointer settled on a word and closes 0.3 s after the pointer left both the word and
// the popover (12-pixel margin); coming back within that time keeps it. Every cancelled delay is
// forgotten (its timer stopped), so leave–return–leave always closes it. The content is a
// LinkPickerView (link_picker_view.h): in the click popover the first option has the keyboard
// focus, Return picks it and Escape closes the popover (a dismissal, like a click outside).
//
// The force-menu and pin gestures, in one table (decideClick):
//
// | gesture                                              | hover popover shown for that word | result    |
// |------------------------------------------------------|-----------------------------------|-----------|
// | Alt+click on the link                                | yes, not pinned                   | pin       |
// | Alt+click on the link                                | no (or another word, or pinned)   | forceMenu |
// | "Choose among dictionaries…" in the context menu     | any (a hover popover closes)      | forceMenu |
// | plain click                                          | any (a hover popover closes)      | follow    |
//
// The modifier is read from the click event itself. Alt+click is taken by some window managers,
// so the context-menu entry (addChooseAmongDictionaries) is the other way to the menu.
//
// Threading: UI thread only. The hover look-up is asynchronous; a result that arrives after the
// pointer moved on (another word, another wait, a cancelled hover, an inactive application or a
// hidden window) is dropped.
#pragma once

#include <QFrame>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>

#include "dict/uuid.h"
#include "lookup/link_choices.h"

class QMenu;
class QWidget;

namespace tarnwick::ui::chrome {

class LinkPickerPresenter final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kHoverDelayMs = 500;
  static constexpr int kExitDelayMs = 300;
  static constexpr int kPopoverMargin = 12;

  enum class HoverState { idle, waiting, visible };
  enum class ClickAction { follow, forceMenu, pin };

  // The hover look-up (the view model's hoverChoices) and the pick (store the menu in the view
  // model and choose the option).
  using Lookup = std::function<void(const std::string& word, std::function<void(std::optional<lookup::LinkDisambiguation>)> done)>;
  using Pick = std::function<void(const lookup::LinkDisambiguation& menu, const dict::Uuid& optionID)>;

  // `window`: the reader window the popovers belong to.
  explicit LinkPickerPresenter(QWidget* window, QObject* parent = nullptr);
  ~LinkPickerPresenter() override;

  // The link word now under the pointer (none: the pointer left every link), at `globalPos`.
  void hover(const std::optional<std::string>& word, QPoint globalPos, const std::string& locale, Lookup lookup,
             Pick onPick);
  // A click on a link: what to do with it (see the table); a pin is applied here.
  ClickAction handleClick(const std::string& word, bool alt);
  // The same rule without effects.
  ClickAction decideClick(const std::string& word, bool alt) const;
  // The place the next click popover opens at.
  void captureClick(QPoint globalPos);
  // Opens the click popover with `menu` where the last click was captured.
  void show(const lookup::LinkDisambiguation& menu, const std::string& locale, std::function<void(dict::Uuid)> onPick);
  // Ends any hover (a hover popover closes; a click popover stays).
  void cancelHover();
  // Closes whatever popover is open and resets the hover.
  void close();

  // Called when a click popover closes by itself (a click outside, Escape).
  std::function<void()> onDismiss;
  // The symbol of an option's dictionary (its format's); without it every dictionary shows
  // "book.closed".
  void setSymbolFor(std::function<QString(const lookup::LinkOption&)> symbolFor) { symbolFor_ = std::move(symbolFor); }

  // Adds "Choose among dictionaries…" to a link's context menu; `forceMenu` is called with the
  // word when it is chosen.
  static void addChooseAmongDictionaries(QMenu& menu, const std::string& word, const std::string& locale,
                                         std::function<void(const std::string&)> forceMenu);

  HoverState hoverState() const { return state_; }
  bool isPinned() const { return pinned_; }
  QFrame* popover() const { return popover_; }
  bool isHoverPopover() const { return popover_ && hoverPopover_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void scheduleHoverExit();
  void resetHover();
  void hoverDelayEnded();
  void open(const lookup::LinkDisambiguation& menu, const std::string& locale, std::function<void(dict::Uuid)> onPick,
            bool forHover);
  bool pointerInsidePopover() const;
  void popoverClosedBySelf();

  QPointer<QWidget> window_;
  QPointer<QFrame> popover_;
  bool hoverPopover_ = false;
  QPoint anchor_;
  QPoint pointer_;
  HoverState state_ = HoverState::idle;
  std::string stateWord_;
  bool pinned_ = false;
  std::uint64_t wait_ = 0;  // the current hover wait; a result for another is dropped
  std::optional<std::string> pointerWord_;
  QTimer hoverTimer_;
  QTimer exitTimer_;
  bool filtering_ = false;
  // The pending hover's look-up.
  std::string hoverLocale_;
  Lookup lookup_;
  Pick pick_;
  std::function<QString(const lookup::LinkOption&)> symbolFor_;
};

}  // namespace tarnwick::ui::chrome
