/*
 * A button that flips one stored flag and mirrors it, together with a count of the active
 * dictionaries. Clicks, the store's observer and the view model's signals all end in showState,
 * which reads the store afresh and emits collapsedChanged only when the flag differs from
 * shownCollapsed_.
 */
#include "ui/chrome/dictionary_strip_toggle.h"

#include <QEvent>

#include "lookup/lookup_view_model.h"
#include "ui/chrome/chrome_support.h"
#include "ui/engine_signal.h"
#include "ui/reader/reader_controls.h"

namespace tarnwick::ui::chrome {

DictionaryStripToggle::DictionaryStripToggle(std::shared_ptr<lookup::LookupViewModel> vm,
                                             std::shared_ptr<settings::SettingsStore> defaults, QWidget* parent)
    : QToolButton(parent), vm_(std::move(vm)), defaults_(std::move(defaults)) {
  setObjectName(QStringLiteral("reader.dictionary-strip-toggle"));
  setAutoRaise(true);
  setFixedSize(kSize);
  connect(this, &QToolButton::clicked, this, [this] {
    // A choice the store cannot write is not made: the toggle shows the stored state (and the
    // window's notice line why).
    if (defaults_) defaults_->set(std::string(kCollapsedKey), !collapsed());
    showState();
  });
  if (defaults_) {
    watch_ = defaults_->observe(std::string(kCollapsedKey), [this](const std::string&, const auto&) {
      // Queued, so showState runs later in the button's own thread and not inside the store's
      // callback.
      QMetaObject::invokeMethod(this, [this] { showState(); }, Qt::QueuedConnection);
    });
  }
  auto& published = vm_->published();
  for (EngineSignal* signal :
       {EngineSignal::of(published.loadedSources, this), EngineSignal::of(published.sessionMutedIDs, this),
        EngineSignal::of(published.groups, this), EngineSignal::of(published.groupSelection, this),
        EngineSignal::of(published.uiLocale, this)}) {
    connect(signal, &EngineSignal::changed, this, [this] { showState(); });
  }
  // Set before the first showState, so construction emits no collapsedChanged; a window reads
  // collapsed() for the starting state.
  shownCollapsed_ = collapsed();
  showState();
}

// The observer captured a bare this, so its subscription is ended before the button goes.
DictionaryStripToggle::~DictionaryStripToggle() { watch_.cancel(); }

bool DictionaryStripToggle::collapsed() const {
  // Without a store the panel counts as shown, and a click changes nothing.
  if (!defaults_) return false;
  return defaults_->boolean(kCollapsedKey).value_or(false);
}

int DictionaryStripToggle::count() const {
  const auto muted = vm_->published().sessionMutedIDs.get();
  int n = 0;
  for (const auto& d : vm_->ribbonSources()) {
    // Counts entries, so a dictionary listed twice counts twice.
    if (d.enabled && !muted.contains(d.id())) ++n;
  }
  return n;
}

QString DictionaryStripToggle::label() const {
  const std::string locale = localeOf(vm_->published().uiLocale);
  return chrome::text(collapsed() ? "Show top panel — %@ dictionaries active" : "Hide top panel — %@ dictionaries active",
              locale, {std::to_string(count())});
}

void DictionaryStripToggle::showState() {
  const bool isCollapsed = collapsed();
  setPlainSymbol(*this, isCollapsed ? "chevron.down" : "chevron.up");
  const QString tip = label();
  setToolTip(tip);
  setAccessibleName(tip);
  if (isCollapsed != shownCollapsed_) {
    // Updated before the signal, so a slot that leads back here does not emit again.
    shownCollapsed_ = isCollapsed;
    Q_EMIT collapsedChanged(isCollapsed);
  }
}

void DictionaryStripToggle::changeEvent(QEvent* event) {
  QToolButton::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) showState();
}

}  // namespace tarnwick::ui::chrome
