/*
 * Builds the sheet's widgets once and then works as a loop: an analysis on the pool fills
 * findings_, applyFindings() derives choices_ from them and from the store, and rebuild() draws
 * the rows from both. Row controls keep no state of their own; they call setEnabled() or
 * pickColor(), which change choices_ and rebuild. Nothing reaches the store until save(). The
 * counter analysis_ ties a result to the run that asked for it, and the sheet's members are
 * touched on the GUI thread only.
 */
#include "ui/chrome/dark_colors_sheet.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "colours/dark_color_sampling.h"
#include "ui/chrome/chrome_support.h"
#include "ui/engine_signal.h"
#include "ui/foreign_text.h"
#include "ui/reader/reader_symbols.h"
#include "ui/setting_write_notice.h"

namespace tarnwick::ui::chrome {

namespace {

// Takes six hex digits without a leading "#", the form findings and choices use. "201E16" becomes
// the colour #201E16, while "fff" (wrong length) or six characters that are not hex digits give
// the fallback.
QColor colorOf(const std::string& hex, const QColor& fallback) {
  if (hex.size() != 6) return fallback;
  const QColor color(QStringLiteral("#") + QString::fromStdString(hex));
  return color.isValid() ? color : fallback;
}

// "Ab" in a colour on the dark page colour.
class Swatch final : public QWidget {
 public:
  // The font goes in before the size is fixed, because the width and height are measured from that
  // font. The text gets 8 pixels of room left and right and 4 above and below.
  Swatch(QColor text, QColor page, double opacity, QWidget* parent)
      : QWidget(parent), text_(text), page_(page), opacity_(opacity) {
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    setFixedSize(fontMetrics().horizontalAdvance(QStringLiteral("Ab")) + 16, fontMetrics().height() + 8);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the middle of the 1-pixel outline on pixel centres, so the
    // widget's edge does not cut off half of the line.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    p.fillPath(path, page_);
    p.setPen(QPen(tertiaryText(palette()), 1));
    p.drawPath(path);
    // Opacity is lowered only after the page colour and outline are drawn, so a switched-off
    // replacement fades its letters and not its background.
    p.setOpacity(opacity_);
    p.setPen(text_);
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Ab"));
  }

 private:
  QColor text_, page_;
  double opacity_;
};

}  // namespace

// Lays out the widgets without their wording, which showTexts() supplies. Moves the input and the
// store in, but keeps only references to the pool and the locale.
DarkColorsSheet::DarkColorsSheet(DarkColorsInput input, reader::ArticleColorStore store, runtime::TaskPool& pool,
                                 runtime::Observable<std::string>& uiLocale, QWidget* parent)
    : QDialog(parent), input_(std::move(input)), store_(std::move(store)), pool_(pool), uiLocale_(uiLocale) {
  setWindowModality(Qt::WindowModal);
  setFixedSize(560, 480);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* headerRow = new QHBoxLayout;
  headerRow->setContentsMargins(12, 10, 12, 10);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(1);
  title_ = new QLabel(this);
  QFont bold = title_->font();
  bold.setWeight(QFont::DemiBold);
  title_->setFont(bold);
  titles->addWidget(title_);
  // A title longer than the sheet is wide is cut at its end with an ellipsis, whole in the tooltip.
  auto* dictTitle = new FittedForeignLabel(this, Qt::ElideRight);
  dictTitle->setFullText(QString::fromStdString(input_.dictTitle));
  dictTitle->setObjectName(QStringLiteral("dark.dictionary"));
  titles->addWidget(dictTitle);
  headerRow->addLayout(titles, 1);
  status_ = new QLabel(this);
  headerRow->addWidget(status_);
  column->addLayout(headerRow);

  auto* line1 = new QFrame(this);
  line1->setFrameShape(QFrame::HLine);
  column->addWidget(line1);

  // rebuild() selects pages by number, so the order in which they are added matters: 0 is the busy
  // page, 1 the list of colours, 2 the empty page.
  content_ = new QStackedWidget(this);
  content_->setMinimumHeight(280);
  auto* busy = new QProgressBar(content_);
  // An equal minimum and maximum of 0 makes Qt show a moving busy bar instead of a percentage.
  busy->setRange(0, 0);
  busy->setMaximumWidth(200);
  auto* busyPage = new QWidget(content_);
  auto* busyLayout = new QVBoxLayout(busyPage);
  busyLayout->addStretch(1);
  busyLayout->addWidget(busy, 0, Qt::AlignHCenter);
  busyLayout->addStretch(1);
  content_->addWidget(busyPage);

  auto* listPage = new QWidget(content_);
  auto* listLayout = new QVBoxLayout(listPage);
  header_ = new QLabel(listPage);
  header_->setObjectName(QStringLiteral("dark.header"));
  header_->setWordWrap(true);
  listLayout->addWidget(header_);
  auto* scroll = new QScrollArea(listPage);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  rows_ = new QWidget(scroll);
  rowsLayout_ = new QVBoxLayout(rows_);
  rowsLayout_->setSpacing(4);
  // This stretch stays the last item for the sheet's whole life. Rows are inserted before it, so a
  // few rows sit at the top instead of spreading over the height.
  rowsLayout_->addStretch(1);
  scroll->setWidget(rows_);
  listLayout->addWidget(scroll, 1);
  content_->addWidget(listPage);

  auto* emptyPage = new QWidget(content_);
  emptyPage->setObjectName(QStringLiteral("dark.empty"));
  auto* emptyLayout = new QVBoxLayout(emptyPage);
  emptyLayout->setContentsMargins(40, 40, 40, 40);
  emptyLayout->setSpacing(6);
  emptyLayout->addStretch(1);
  auto* check = new QLabel(emptyPage);
  check->setPixmap(ReaderSymbols::icon("checkmark.circle", palette(), SymbolTone::secondary)
                       .pixmap(QSize(32, 32), devicePixelRatioF()));
  emptyLayout->addWidget(check, 0, Qt::AlignHCenter);
  emptyTitle_ = new QLabel(emptyPage);
  emptyTitle_->setAlignment(Qt::AlignHCenter);
  emptyLayout->addWidget(emptyTitle_);
  emptyDetail_ = new QLabel(emptyPage);
  emptyDetail_->setAlignment(Qt::AlignHCenter);
  emptyDetail_->setWordWrap(true);
  emptyLayout->addWidget(emptyDetail_);
  emptyLayout->addStretch(1);
  content_->addWidget(emptyPage);
  column->addWidget(content_, 1);

  auto* line2 = new QFrame(this);
  line2->setFrameShape(QFrame::HLine);
  column->addWidget(line2);
  // The locale is passed as a function, so the notice can ask for the current one after a language
  // change; showTexts() then only has to call retranslate().
  writeNotice_ = new SettingWriteNotice([this] { return localeOf(uiLocale_); }, this);
  writeNotice_->setContentsMargins(12, 6, 12, 0);
  writeNotice_->watch(store_.defaults());
  column->addWidget(writeNotice_);

  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(12, 10, 12, 10);
  reanalyze_ = new QPushButton(this);
  reanalyze_->setObjectName(QStringLiteral("dark.reanalyze"));
  reset_ = new QPushButton(this);
  reset_->setObjectName(QStringLiteral("dark.reset"));
  cancel_ = new QPushButton(this);
  cancel_->setObjectName(QStringLiteral("dark.cancel"));
  save_ = new QPushButton(this);
  save_->setObjectName(QStringLiteral("dark.save"));
  save_->setDefault(true);
  // A QDialog gives Enter to a focused auto-default button. With that turned off for the other
  // three buttons, Enter stays with Save.
  for (QPushButton* b : {reanalyze_, reset_}) b->setAutoDefault(false);
  cancel_->setAutoDefault(false);
  footer->addWidget(reanalyze_);
  footer->addWidget(reset_);
  footer->addStretch(1);
  footer->addWidget(cancel_);
  footer->addWidget(save_);
  column->addLayout(footer);

  connect(reanalyze_, &QPushButton::clicked, this, [this] { analyze(); });
  connect(reset_, &QPushButton::clicked, this, [this] { resetAll(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
  connect(save_, &QPushButton::clicked, this, [this] {
    // A save the store cannot write keeps the sheet open with the notice line, so nothing chosen
    // is lost unseen; Cancel still closes it.
    if (save()) accept();
  });
  // Bound last because showTexts() writes to nearly every widget made above, and they must exist
  // before it can run.
  EngineSignal::of(uiLocale_, this)->bind(this, [this] { showTexts(); });
}

// Covers a sheet destroyed without having been closed through done().
DarkColorsSheet::~DarkColorsSheet() { task_.cancel(); }

void DarkColorsSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The exchange sets the flag and tests its old value in one step, so showing the sheet again
  // does not start another analysis. analyze() sets the flag too, so a call made before the first
  // show is not repeated here.
  if (!std::exchange(started_, true)) analyze();
}

void DarkColorsSheet::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Swatch outlines and label palettes are worked out from the palette when a row is built, so a
  // switch of theme needs new rows.
  if (event->type() == QEvent::PaletteChange) rebuild();
}

// The common way out for accept() and reject(). If the sheet was waiting for analysis 1, the
// counter goes to 2, and a result numbered 1 that is already queued is dropped when it arrives.
void DarkColorsSheet::done(int result) {
  ++analysis_;  // a result still on its way is for a sheet that is gone
  task_.cancel();
  QDialog::done(result);
}

// Also serves the Re-analyze button. The new number is taken before the old task is cancelled, so
// the old result is out of date whether or not that task stops in time. Choices are worked out
// afresh when the result arrives, so edits that were not saved do not carry over.
void DarkColorsSheet::analyze() {
  started_ = true;
  analyzing_ = true;
  const std::uint64_t analysis = ++analysis_;
  task_.cancel();
  rebuild();
  QPointer<DarkColorsSheet> guard(this);
  // The task gets its own copies of the input and never uses the sheet itself. The guard is only
  // carried along here and is tested later on the GUI thread, because the sheet could be destroyed
  // between a test on this thread and its use.
  task_ = pool_.submit(runtime::TaskPriority::userInitiated,
                       [source = input_.source, css = input_.css, background = input_.darkBackgroundHex, guard,
                        analysis](std::stop_token stop) {
                         auto result = colours::DarkColorSampling::analyze(source, css, background, stop);
                         if (!result) return;
                         // Posted to the application object rather than the sheet, since the sheet
                         // may already be gone when the task finishes. The queued call runs in the
                         // application's thread.
                         QMetaObject::invokeMethod(
                             QCoreApplication::instance(),
                             [guard, analysis, findings = std::move(*result)]() mutable {
                               // The guard is null once the sheet is destroyed; the number differs
                               // once it was closed or a newer analysis was started.
                               if (!guard || guard->analysis_ != analysis) return;
                               guard->applyFindings(std::move(findings));
                             },
                             Qt::QueuedConnection);
                       });
}

// Each finding starts with its suggestion, switched on only if its contrast is low. A stored fix
// for one of its selectors replaces that start value and switches the finding on.
void DarkColorsSheet::applyFindings(std::vector<colours::ArticleColorFinding> findings) {
  findings_ = std::move(findings);
  const auto stored = store_.overrides(input_.dictKey);
  choices_.clear();
  for (const auto& finding : findings_) {
    Choice choice{finding.isLowContrast, finding.suggestion};
    for (const auto& override : stored) {
      // A finding has one replacement for all its selectors, so the first stored fix that names
      // one of them decides. With ".a" stored as FF0000 and ".b" as 00FF00, in that order, a
      // finding with both shows FF0000, and saving writes it to both.
      if (std::find(finding.selectors.begin(), finding.selectors.end(), override.selector) != finding.selectors.end()) {
        choice = Choice{true, override.hex};
        break;
      }
    }
    choices_[finding.hex] = choice;
  }
  // Cleared before rebuild(), which would otherwise stay on the busy page. The signal comes last,
  // so listeners find the new rows and choices in place.
  analyzing_ = false;
  rebuild();
  Q_EMIT analyzed();
}

// Fixes are stored per selector, so a colour without selectors has nothing to attach a fix to and
// is neither listed nor saved. The pointers lead into findings_ and are valid only until the next
// applyFindings().
std::vector<const colours::ArticleColorFinding*> DarkColorsSheet::targetable() const {
  std::vector<const colours::ArticleColorFinding*> out;
  for (const auto& f : findings_) {
    if (!f.selectors.empty()) out.push_back(&f);
  }
  return out;
}

// Keeps the replacement colour when the switch changes: a picked AABBCC, switched off and on
// again, is still AABBCC. A colour that is not among the findings is ignored. The name hides
// QWidget::setEnabled(bool) for calls made through this class.
void DarkColorsSheet::setEnabled(const std::string& hex, bool on) {
  const auto finding = std::find_if(findings_.begin(), findings_.end(), [&](const auto& f) { return f.hex == hex; });
  if (finding == findings_.end()) return;
  const auto current = choices_.find(hex);
  choices_[hex] = Choice{on, current != choices_.end() ? current->second.hex : finding->suggestion};
  rebuild();
}

void DarkColorsSheet::pickColor(const std::string& hex, const QColor& color) {
  // QColorDialog::getColor() returns an invalid colour when the user cancels, which leaves the
  // choice as it was.
  if (!color.isValid()) return;
  // name() gives "#ff9500" for orange; dropping the "#" and raising the case makes "FF9500", the
  // form colorOf() reads. Picking a colour also switches the fix on.
  choices_[hex] = Choice{true, color.name(QColor::HexRgb).mid(1).toUpper().toStdString()};
  rebuild();
}

// Changes only the choices held here, so Cancel still leaves the stored fixes alone. Saving after
// a reset removes the dictionary's entry, because no fix is switched on.
void DarkColorsSheet::resetAll() {
  for (const auto* f : targetable()) choices_[f->hex] = Choice{false, f->suggestion};
  rebuild();
}

// Writes one fix for each selector of a switched-on colour: ".a" and ".b" sharing the choice
// FF9500 make two entries. Returns what the store reports, which decides whether the Save button
// closes the sheet.
bool DarkColorsSheet::save() {
  std::vector<reader::ArticleColorOverride> overrides;
  for (const auto* f : targetable()) {
    const auto choice = choices_.find(f->hex);
    if (choice == choices_.end() || !choice->second.enabled) continue;
    for (const auto& selector : f->selectors) {
      reader::ArticleColorOverride fix{selector, choice->second.hex};
      // What could leave the page's style element is never stored.
      if (reader::ArticleColorStore::isSafeForStyle(fix)) overrides.push_back(std::move(fix));
    }
  }
  // The store is written as one map covering all dictionaries, so the present map is read first
  // and only this dictionary's key is changed. Saving a map with just this key would drop the
  // others.
  auto map = store_.all();
  if (overrides.empty()) {
    // With nothing switched on, the key is removed instead of keeping an empty list.
    map.erase(input_.dictKey);
  } else {
    map[input_.dictKey] = std::move(overrides);
  }
  return store_.save(map);
}

void DarkColorsSheet::showTexts() {
  const std::string locale = localeOf(uiLocale_);
  // Set before rebuild() runs, because the rows read the direction for their arrow and for the
  // alignment of the selectors.
  setLayoutDirection(writesRightToLeft(locale) ? Qt::RightToLeft : Qt::LeftToRight);
  setWindowTitle(text("Dark-mode colors", locale));
  title_->setText(text("Dark-mode colors", locale));
  emptyTitle_->setText(text("No class-colored text to fix.", locale));
  emptyDetail_->setText(
      text("This dictionary's text already adapts, or its colors are set inline (handled automatically).", locale));
  reanalyze_->setText(text("Re-analyze", locale));
  reset_->setText(text("Reset all", locale));
  cancel_->setText(text("Cancel", locale));
  save_->setText(text("Save", locale));
  writeNotice_->retranslate();
  // The status, the header sentence and the row arrows are not set above; they come from
  // rebuild().
  rebuild();
}

// Brings the widgets in line with analyzing_, findings_, choices_, palette and locale, and has to
// follow a change to any of them. Old rows are deleted and new ones made, so no pointer to a row
// widget may be kept across a call.
void DarkColorsSheet::rebuild() {
  const std::string locale = localeOf(uiLocale_);
  status_->setText(analyzing_ ? text("Analyzing…", locale) : QString());
  QPalette secondary = palette();
  secondary.setColor(QPalette::WindowText, secondaryText(palette()));
  status_->setPalette(secondary);
  reanalyze_->setEnabled(!analyzing_);
  save_->setEnabled(!analyzing_);
  bool anyOn = false;
  for (const auto& [hex, choice] : choices_) anyOn = anyOn || choice.enabled;
  reset_->setEnabled(!analyzing_ && anyOn);

  // Stops at one item to leave the stretch in place. A layout item does not own its widget, so
  // both are deleted. This happens at once, which is why the rows' own signal handlers must not
  // get here directly.
  while (rowsLayout_->count() > 1) {
    QLayoutItem* item = rowsLayout_->takeAt(0);
    delete item->widget();
    delete item;
  }
  const auto listed = targetable();
  if (analyzing_) {
    content_->setCurrentIndex(0);
    return;
  }
  if (listed.empty()) {
    content_->setCurrentIndex(2);
    return;
  }
  content_->setCurrentIndex(1);
  // Counts over the listed colours only, so both numbers match the rows: five rows, two of them
  // low in contrast, read "2 of 5".
  const auto flagged = std::count_if(listed.begin(), listed.end(), [](const auto* f) { return f->isLowContrast; });
  header_->setText(text("%@ of %@ colors look hard to read on the dark page. Toggle a fix and pick a replacement; "
                        "the preview shows the effect.",
                        locale, {std::int64_t(flagged), std::int64_t(listed.size())}));
  const QColor page = colorOf(input_.darkBackgroundHex, QColor(0x20, 0x1e, 0x16));
  const QColor primary = palette().color(QPalette::WindowText);
  int at = 0;
  for (const auto* f : listed) {
    const auto found = choices_.find(f->hex);
    // A colour without a choice is drawn as switched off, in line with save(), which skips it.
    const Choice choice = found != choices_.end() ? found->second : Choice{false, f->suggestion};
    auto* row = new QWidget(rows_);
    row->setObjectName(QStringLiteral("dark.row.") + QString::fromStdString(f->hex));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(4, 2, 4, 2);
    h->setSpacing(10);
    h->addWidget(new Swatch(colorOf(f->hex, primary), page, 1.0, row));
    auto* arrow = new QLabel(layoutDirection() == Qt::RightToLeft ? QStringLiteral("←") : QStringLiteral("→"), row);
    h->addWidget(arrow);
    h->addWidget(new Swatch(colorOf(choice.hex, primary), page, choice.enabled ? 1.0 : 0.35, row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* codeRow = new QHBoxLayout;
    codeRow->setSpacing(5);
    if (f->isLowContrast) {
      auto* warning = new QLabel(QStringLiteral("⚠"), row);
      QPalette orange = palette();
      orange.setColor(QPalette::WindowText, QColor(0xff, 0x95, 0x00));
      warning->setPalette(orange);
      codeRow->addWidget(warning);
    }
    auto* code = new QLabel(QStringLiteral("#") + QString::fromStdString(f->hex), row);
    code->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    codeRow->addWidget(code);
    codeRow->addStretch(1);
    texts->addLayout(codeRow);
    QString selectors;
    // The separator goes in front of each selector except the first.
    for (const auto& s : f->selectors) selectors += (selectors.isEmpty() ? QString() : QStringLiteral(", ")) + QString::fromStdString(s);
    auto* selectorLabel = new QLabel(row);
    setElidedForeignText(*selectorLabel, selectors, Qt::ElideMiddle, 220);
    // Selectors read left to right in every interface language, aligned to the row's leading edge.
    selectorLabel->setLayoutDirection(Qt::LeftToRight);
    // The label's own direction is fixed, so the row's leading edge is chosen by hand here.
    // AlignAbsolute keeps Qt from swapping left and right again.
    selectorLabel->setAlignment(Qt::AlignVCenter | Qt::AlignAbsolute |
                                (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    QPalette tertiary = palette();
    tertiary.setColor(QPalette::WindowText, tertiaryText(palette()));
    selectorLabel->setPalette(tertiary);
    texts->addWidget(selectorLabel);
    h->addLayout(texts);
    h->addStretch(1);
    if (choice.enabled) {
      auto* pick = new QToolButton(row);
      pick->setObjectName(QStringLiteral("dark.pick"));
      pick->setText(QStringLiteral("#") + QString::fromStdString(choice.hex));
      // Copied because f points into findings_, which a new analysis can replace while this row's
      // click is still queued or the colour dialog is open.
      const std::string hex = f->hex;
      // The choice redraws the rows, this button's among them: after its click, not under it.
      connect(pick, &QToolButton::clicked, this, [this, hex, current = colorOf(choice.hex, primary)] {
        QMetaObject::invokeMethod(
            this, [this, hex, current] { pickColor(hex, QColorDialog::getColor(current, this, QString())); },
            Qt::QueuedConnection);
      });
      h->addWidget(pick);
    }
    auto* toggle = new QCheckBox(row);
    toggle->setObjectName(QStringLiteral("dark.switch"));
    // Set before the signal is connected. Otherwise building a switched-on row would itself call
    // setEnabled(), which rebuilds the rows again.
    toggle->setChecked(choice.enabled);
    const std::string hex = f->hex;
    connect(toggle, &QCheckBox::toggled, this, [this, hex](bool on) {
      // setEnabled() rebuilds the rows and so deletes this check box. Queuing the call lets the
      // box finish sending its signal first.
      QMetaObject::invokeMethod(this, [this, hex, on] { setEnabled(hex, on); }, Qt::QueuedConnection);
    });
    h->addWidget(toggle);
    // Inserting at 0, 1, 2 and so on keeps the order of the findings and leaves the stretch behind
    // the last row.
    rowsLayout_->insertWidget(at++, row);
  }
}

}  // namespace tarnwick::ui::chrome
