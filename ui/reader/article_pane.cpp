#include "ui/reader/article_pane.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QStyle>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "article/resource_url.h"
#include "dict/shown_entries.h"
#include "find/article_find_model.h"
#include "lookup/lookup_view_model.h"
#include "lookup/no_result_message.h"
#include "manager/unavailable_reason.h"
#include "settings/user_settings.h"
#include "ui/focus_ring.h"
#include "ui/article/article_background.h"
#include "ui/article/article_header_background.h"
#include "ui/article/article_view_factory.h"
#include "ui/article/sound/article_audio_playback.h"
#include "ui/article/sound/audio_failure_label.h"
#include "ui/article/text/text_article_view.h"
#include "ui/engine_signal.h"
#include "ui/foreign_text.h"
#include "ui/library/pane_texts.h"
#include "text/unicode.h"
#include "ui/reader/pane_header.h"
#include "ui/reader/reader_controls.h"
#include "ui/reader/reader_notices.h"
#include "ui/reader/settings_watch.h"
#include "ui/reader/window_sight_watch.h"

namespace tarnwick::ui {

namespace {

QString headwordsOf(const dict::DictionaryEntry& entry) {
  QStringList heads;
  for (const auto& h : entry.headwords) heads << qs(h);
  return heads.join(QStringLiteral(" \u00b7 "));
}

// The header's markup: the headwords, then the dictionary's title in the secondary colour. Put
// together piece by piece, so that a headword or title holding "%2" is shown as written (it is
// never a format), each escaped and isolated (its own direction in either window direction).
QString headerMarkup(const dict::DictionaryEntry& entry, double zoom, const QColor& secondary) {
  QStringList heads;
  for (const auto& h : entry.headwords) heads << visibleForeignText(qs(h)).toHtmlEscaped();
  return QStringLiteral("<span style='font-size:") + QString::number(11.5 * zoom) +
         QStringLiteral("pt; font-weight:600'>") + heads.join(QStringLiteral(" \u00b7 ")) +
         QStringLiteral("</span>&nbsp;&nbsp;<span style='font-size:") + QString::number(8.5 * zoom) +
         QStringLiteral("pt; color:") + secondary.name() + QStringLiteral("'>") +
         visibleForeignText(qs(entry.sourceTitle)).toHtmlEscaped() + QStringLiteral("</span>");
}

bool sameEntries(const std::vector<std::shared_ptr<const dict::DictionaryEntry>>& a,
                 const std::vector<std::shared_ptr<const dict::DictionaryEntry>>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const auto& x, const auto& y) { return x == y || (x && y && *x == *y); });
}

// Whether any of `sources` can show an article as HTML (DSL, LSD and dictd articles never do).
bool mayShowHtml(const std::vector<library::ManagedDictionary>& sources) {
  return std::any_of(sources.begin(), sources.end(), [](const library::ManagedDictionary& d) {
    const auto format = d.format();
    return format != dict::DictionaryFormat::dsl && format != dict::DictionaryFormat::lsd &&
           format != dict::DictionaryFormat::dictd;
  });
}

// Why a dictionary whose files settled but do not open answers nothing, in the reader's language
// (the Library pane's sentence); the engine's English words follow only when the sentence does not
// already say what they say. None for an entry that is not such a dictionary's stand-in.
std::optional<QString> settledFailureText(const lookup::LookupViewModel& vm, const dict::DictionaryEntry& entry) {
  const auto* gone = std::get_if<dict::EntryMarkup::Unavailable>(&entry.markup.body());
  if (!gone || !entry.sourceID) return std::nullopt;
  const auto reason = vm.filesChanging(*entry.sourceID);
  if (!reason || reason->kind == manager::UnavailableKind::changing || reason->line != gone->reason) return std::nullopt;
  QString text = unavailableSentence(vm, *reason);
  if (reason->kind != manager::UnavailableKind::other && reason->cause == manager::DamageCause::unknown) {
    text += QLatin1Char('\n') + qs(text::visibleControls(reason->line));
  }
  return text;
}

// The entry as the reader shows it: an entry that stands for a bound of what may be shown (an
// article too large, the entries left out), or for a dictionary whose files do not open, says so
// in the reader's language; any other entry is the one given, not copied.
std::shared_ptr<const dict::DictionaryEntry> wordedBound(const lookup::LookupViewModel& vm,
                                                         const std::shared_ptr<const dict::DictionaryEntry>& entry) {
  if (!entry) return entry;
  const auto bound = dict::shownBound(entry->markup);
  std::optional<QString> text;
  if (bound) {
    const std::string locale = vm.published().uiLocale.get();
    const auto count = static_cast<std::int64_t>(std::min<std::uint64_t>(bound->count, INT64_MAX));
    text = bound->kind == dict::ShownBound::Kind::tooLarge
               ? readerText(vm, "This article is too large to show (%@).", {panes::byteCount(count, locale).toStdString()})
               : readerText(vm, "…and %@ more.", {count});
  } else {
    text = settledFailureText(vm, *entry);
  }
  if (!text) return entry;
  auto worded = std::make_shared<dict::DictionaryEntry>(*entry);
  worded->markup = dict::EntryMarkup::unavailable(text->toStdString());
  return worded;
}

}  // namespace

ArticlePane::ArticlePane(std::shared_ptr<lookup::LookupViewModel> vm, find::ArticleFindModel* findModel,
                         const reader::ReaderInterop* interop, QWidget* parent)
    : QWidget(parent), vm_(std::move(vm)), findModel_(findModel), interop_(interop) {
  setObjectName("reader.article");

  banner_ = new QWidget(this);
  banner_->setObjectName("reader.link-fallback");
  bannerText_ = new QLabel(banner_);
  bannerText_->setWordWrap(true);
  searchOthers_ = new QPushButton(banner_);
  searchOthers_->setObjectName("reader.link-search-others");
  dismiss_ = new QPushButton(banner_);
  dismiss_->setObjectName("reader.link-dismiss");
  auto* bannerLayout = new QVBoxLayout(banner_);
  bannerLayout->setContentsMargins(12, 12, 12, 12);
  bannerLayout->setSpacing(8);
  bannerLayout->addWidget(bannerText_);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(searchOthers_);
  buttons->addWidget(dismiss_);
  buttons->addStretch(1);
  bannerLayout->addLayout(buttons);
  banner_->setVisible(false);
  connect(searchOthers_, &QPushButton::clicked, this, [this] { vm_->searchOtherDictionariesForLink(); });
  connect(dismiss_, &QPushButton::clicked, this, [this] { vm_->dismissLinkFallback(); });

  // The keyboard's ring goes round the article while the focus is in it (Tab reaches the view):
  // the views draw none of their own.
  articleFrame_ = new FocusFrame(this);
  articleFrame_->setObjectName("reader.article-frame");
  area_ = new QWidget(articleFrame_);
  articleFrame_->layout()->addWidget(area_);
  area_->setLayoutDirection(Qt::LeftToRight);  // the article reads left to right in every language
  stack_ = new QStackedLayout(area_);

  placeholder_ = new QWidget(area_);
  placeholder_->setObjectName("reader.article-placeholder");
  placeholderTitle_ = new QLabel(placeholder_);
  placeholderSubtitle_ = new QLabel(placeholder_);
  QFont headline = font();
  headline.setPointSizeF(headline.pointSizeF() * 1.15);
  headline.setWeight(QFont::DemiBold);
  placeholderTitle_->setFont(headline);
  placeholderTitle_->setForegroundRole(QPalette::PlaceholderText);
  placeholderSubtitle_->setForegroundRole(QPalette::PlaceholderText);
  for (QLabel* l : {placeholderTitle_, placeholderSubtitle_}) {
    l->setTextFormat(Qt::PlainText);  // a missed word is the user's text
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
  }
  auto* ph = new QVBoxLayout(placeholder_);
  ph->addStretch(1);
  ph->addWidget(placeholderTitle_);
  ph->addSpacing(6);
  ph->addWidget(placeholderSubtitle_);
  ph->addStretch(1);

  error_ = new QLabel(area_);
  error_->setObjectName("reader.load-error");
  error_->setWordWrap(true);
  error_->setAlignment(Qt::AlignTop | Qt::AlignLeading);
  error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  error_->setContentsMargins(16, 16, 16, 16);

  entryPage_ = new QWidget(area_);
  header_ = new QLabel(entryPage_);
  header_->setObjectName("reader.article-header");
  header_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  header_->setTextFormat(Qt::RichText);
  header_->setContentsMargins(10, 4, 12, 4);  // with the frame's 2 px, 12 from the pane's edge
  viewHolder_ = new QWidget(entryPage_);
  auto* holderLayout = new QVBoxLayout(viewHolder_);
  holderLayout->setContentsMargins(10, 0, 0, 0);
  // The header bar lies over the article's top (the renderer leaves that space free at its
  // start, so the article scrolls under the bar); under the bar, while the sound failed, its
  // message, then the article.
  header_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
  header_->setWordWrap(false);
  headerBar_ = std::make_unique<PaneHeader>(header_, entryPage_);
  audioFailure_ = new AudioFailureLabel(nullptr, QString(), entryPage_);
  auto* entryLayout = new QVBoxLayout(entryPage_);
  entryLayout->setContentsMargins(0, 0, 0, 0);
  entryLayout->setSpacing(0);
  entryLayout->addWidget(audioFailure_);
  entryLayout->addWidget(viewHolder_, 1);
  entryPage_->installEventFilter(this);

  stack_->addWidget(placeholder_);
  stack_->addWidget(error_);
  stack_->addWidget(entryPage_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(banner_);
  // The room the find bar takes while it is open: the article moves down under it instead of
  // lying beneath it.
  findRoom_ = new QWidget(this);
  findRoom_->setFixedHeight(0);
  layout->addWidget(findRoom_);
  layout->addWidget(articleFrame_, 1);

  auto& published = vm_->published();
  // The article follows the selected entry's value (F6): a refresh that puts another entry under
  // the same row id changes the value and so the article.
  EngineSignal::of(published.selectedEntryValue, this)->bind(this, [this] { showSelected(); });
  EngineSignal::of(published.selectedArticle, this)->bind(this, [this] { showSelected(); });
  EngineSignal::of(published.loadError, this)->bind(this, [this] { showSelected(); });
  for (EngineSignal* placeholder : {EngineSignal::of(published.libraryRestoring, this),
                                    EngineSignal::of(published.searchState, this),
                                    EngineSignal::of(published.sidebarState, this)}) {
    connect(placeholder, &EngineSignal::changed, this, [this] {
      if (!vm_->published().selectedEntryValue.get()) showSelected();
    });
  }
  EngineSignal::of(published.loadedSources, this)->bind(this, [this] {
    showSelected();
    const auto sources = vm_->published().loadedSources.get();
    if (!sources->empty() && !mayShowHtml(*sources)) rememberWebArticles(false);
  });
  // Starting the web engine holds this thread for a few hundred milliseconds and costs the
  // memory of its processes. It starts for the first HTML article; when HTML articles were shown
  // before, it starts just after the window is first on screen, while the library restores on
  // the pool, so that the first one is not kept waiting.
  warmUpAtExposure_ = settings::UserSettings::webArticlesAtStart.value(vm_->defaults().get());
  // A web view put aside holds its page process: released after a minute without HTML articles.
  releaseSpareHtml_ = new QTimer(this);
  releaseSpareHtml_->setSingleShot(true);
  releaseSpareHtml_->setInterval(std::chrono::minutes(1));
  connect(releaseSpareHtml_, &QTimer::timeout, this, [this] {
    if (!spareHtml_) return;
    spareHtml_->deleteLater();
    spareHtml_ = nullptr;
  });
  // So does the HTML view on show while the window is out of sight: released after as long.
  windowSight_ = new WindowSightWatch(this);
  releaseShownHtml_ = new QTimer(this);
  releaseShownHtml_->setSingleShot(true);
  releaseShownHtml_->setInterval(releaseSpareHtml_->interval());
  connect(releaseShownHtml_, &QTimer::timeout, this, &ArticlePane::releaseShownHtml);
  connect(windowSight_, &WindowSightWatch::outOfSightChanged, this, &ArticlePane::followWindowSight);
  EngineSignal::of(published.linkFallback, this)->bind(this, [this] { showBanner(); });
  EngineSignal::of(published.uiLocale, this)->bind(this, [this] { retranslate(); });
  EngineSignal::of(published.articleZoom, this)->bind(this, [this] {
    if (view_) view_->setZoom(vm_->published().articleZoom.get());
    showSelected();
  });
  // The settings that shape the article reach the one on show at once.
  using settings::UserSettings;
  auto* watch = new SettingsWatch(vm_->defaults(),
                                  {UserSettings::dslSelectableText.key(), UserSettings::articleBackgroundHex.key(),
                                   UserSettings::articleBackgroundDarkHex.key(), UserSettings::linenBackground.key(),
                                   UserSettings::underlineLinksOnHover.key(), UserSettings::hoverLinkChoices.key(),
                                   UserSettings::pinchZoom.key()},
                                  this);
  connect(watch, &SettingsWatch::changed, this, &ArticlePane::applySettings);
  applyBackground();
  retranslate();
}

void ArticlePane::retranslate() {
  audioFailure_->setLanguage(qs(vm_->published().uiLocale.get()));
  searchOthers_->setText(readerText(*vm_, "Search other dictionaries"));
  dismiss_->setText(readerText(*vm_, "Dismiss"));
  showBanner();
  showSelected();
}

void ArticlePane::showBanner() {
  const auto fallback = vm_->published().linkFallback.get();
  banner_->setVisible(fallback.has_value());
  if (!fallback) return;
  using Stage = lookup::ArticleLinkFallback::Stage;
  if (fallback->stage == Stage::othersMissing) {
    setForeignText(*bannerText_, readerText(*vm_, "No entry for \u201c%@\u201d in other active dictionaries.",
                                            {visibleForeignText(fallback->word)}));
  } else {
    const std::string origin =
        fallback->originTitle ? *fallback->originTitle : readerText(*vm_, "this dictionary").toStdString();
    setForeignText(*bannerText_, readerText(*vm_, "No entry for \u201c%@\u201d in \u201c%@\u201d.",
                                            {visibleForeignText(fallback->word), visibleForeignText(origin)}));
  }
  searchOthers_->setVisible(fallback->stage == Stage::localMissing);
}

void ArticlePane::showSelected() {
  const auto entry = vm_->published().selectedEntryValue.get();
  const auto error = vm_->published().loadError.get();
  if (!entry) {
    if (view_) stopSound(view_);
    if (findModel_ && shown_) findModel_->hide();  // the find bar closes with its article
    shown_.reset();
    releasedHtml_.reset();
    shownCollapsed_.clear();
    if (error) {
      error_->setText(QStringLiteral("<b style='color:#d0302b'>%1</b><br>%2")
                          .arg(readerText(*vm_, "Load error").toHtmlEscaped(), qs(*error).toHtmlEscaped()));
      stack_->setCurrentWidget(error_);
      return;
    }
    const ReaderNotice notice = placeholderNotice();
    placeholderTitle_->setText(notice.title);
    placeholderSubtitle_->setText(notice.subtitle);
    placeholderSubtitle_->setVisible(!notice.subtitle.isEmpty());
    stack_->setCurrentWidget(placeholder_);
    return;
  }
  const double zoom = vm_->published().articleZoom.get();
  QColor secondary = palette().color(QPalette::WindowText);
  header_->setText(headerMarkup(*entry, zoom, secondary));
  stack_->setCurrentWidget(entryPage_);
  placeHeader();
  // The entries collapsed into the selected row follow it in the article.
  const auto article = vm_->published().selectedArticle.get();
  std::vector<std::shared_ptr<const dict::DictionaryEntry>> collapsed;
  if (!article.empty() && lookup::SharedEntry(article.front()) == entry) {
    collapsed.assign(article.begin() + 1, article.end());
  }
  if (shown_ == entry && sameEntries(shownCollapsed_, collapsed)) {
    // The same article, perhaps from a new result list: nothing to redo, and the list before is
    // not kept for it.
    shown_ = entry;
    shownCollapsed_ = std::move(collapsed);
    return;
  }
  // Another article: the sound of the one before stops (and its failure message goes).
  if (view_) stopSound(view_);
  shown_ = entry;
  shownCollapsed_ = std::move(collapsed);
  shownPainted_ = false;
  headerBar_->setScrollProgress(0);
  const ArticleViewSetup setup = viewSetup();
  const ArticleViewVariant variant = variantOf(*entry, shownCollapsed_, setup);
  if (variant == ArticleViewVariant::html) rememberWebArticles(true);
  if (releasedHtml_) {
    // The web view was released with the window out of sight: an HTML article waits for the
    // window to come back before it starts another.
    if (variant == ArticleViewVariant::html && windowSight_->outOfSight()) return;
    releasedHtml_.reset();
  }
  if (!view_ || viewVariant_ != variant) {
    replaceView(variant, setup);
  } else {
    applyArticleLook(view_, setup);
  }
  if (findModel_) findModel_->articleChanged();
  showInView();
  if (windowSight_->outOfSight() && qobject_cast<WebArticleView*>(view_) && !releaseShownHtml_->isActive()) {
    releaseShownHtml_->start();
  }
}

void ArticlePane::showInView() {
  audioFailure_->setAudio(soundOf(view_));
  placeHeader();
  ArticleInput input;
  for (const auto& more : shownCollapsed_) input.collapsed.push_back(wordedBound(*vm_, more));
  input.entry = wordedBound(*vm_, shown_.shared());  // shared with the result list: no copy of the article
  input.companions = companionsOf(*shown_);
  input.darkColorOverrideCSS = vm_->darkColorOverrideCSS(*shown_);
  view_->showArticle(input);
}

std::optional<library::DictionaryCompanions> ArticlePane::companionsOf(const dict::DictionaryEntry& entry) const {
  if (entry.sourceID) return vm_->companions(*entry.sourceID);
  if (const auto source = vm_->sourceForEntry(entry)) return source->companions();
  return std::nullopt;
}

ArticleViewVariant ArticlePane::variantOf(const dict::DictionaryEntry& entry, const ArticleViewSetup& setup) const {
  if (entry.markup.kind() != dict::EntryMarkup::Kind::html) return articleViewVariant(entry, setup);
  const auto companions = companionsOf(entry);
  return articleViewVariant(entry, setup, companions && companions->css && !companions->css->empty());
}

ArticleViewVariant ArticlePane::variantOf(const dict::DictionaryEntry& entry,
                                          const std::vector<std::shared_ptr<const dict::DictionaryEntry>>& collapsed,
                                          const ArticleViewSetup& setup) const {
  const ArticleViewVariant own = variantOf(entry, setup);
  // The web view shows every entry of the row (any markup); a native HTML view would show a later
  // entry's link, picture or sound as dead text.
  if (own == ArticleViewVariant::html || entry.markup.kind() != dict::EntryMarkup::Kind::html) return own;
  for (const auto& more : collapsed) {
    if (more && more->markup.kind() == dict::EntryMarkup::Kind::html &&
        variantOf(*more, setup) == ArticleViewVariant::html) {
      return ArticleViewVariant::html;
    }
  }
  return own;
}

void ArticlePane::followWindowSight(bool outOfSight) {
  if (outOfSight) {
    if (qobject_cast<WebArticleView*>(view_)) releaseShownHtml_->start();
    return;
  }
  releaseShownHtml_->stop();  // back before the keep time: nothing was released
  restoreShownHtml();
}

void ArticlePane::releaseShownHtml() {
  auto* html = qobject_cast<WebArticleView*>(view_);
  if (html == nullptr || !shown_ || !windowSight_->outOfSight()) return;
  releasedHtml_ = ReleasedHtml{shown_, shownCollapsed_, html->scrollPosition()};
  stopSound(html);
  audioFailure_->setAudio(nullptr);
  html->hide();
  html->deleteLater();  // its page process ends with it
  view_ = nullptr;
  viewVariant_.reset();
  shownPainted_ = false;
}

void ArticlePane::restoreShownHtml() {
  if (!releasedHtml_) return;
  const ReleasedHtml released = std::move(*releasedHtml_);
  releasedHtml_.reset();
  if (!shown_ || view_) return;
  const ArticleViewSetup setup = viewSetup();
  replaceView(variantOf(*shown_, shownCollapsed_, setup), setup);
  // The same article opens where it was left, with the find bar's current match; another one
  // (chosen while the window was away) from its top.
  if (released.entry == shown_ && sameEntries(released.collapsed, shownCollapsed_)) {
    if (auto* html = qobject_cast<WebArticleView*>(view_)) html->restoreScrollPosition(released.scroll);
  } else if (findModel_) {
    findModel_->articleChanged();
  }
  showInView();
}

ReaderNotice ArticlePane::placeholderNotice() const {
  const auto& published = vm_->published();
  if (published.libraryRestoring.get()) return libraryLoadingNotice(*vm_);
  if (published.loadedSources.get()->empty()) return emptyLibraryNotice(*vm_);
  // A search that found nothing: its word and what else to try, as the result list says.
  const auto state = published.searchState.get();
  if (const auto* shown = std::get_if<lookup::SearchShown>(&state);
      shown && shown->results.empty() && published.sidebarState.get() == lookup::SidebarState::results &&
      !text::trim(shown->query).empty()) {
    return noResultNotice(*vm_, shown->query, lookup::reachOf(shown->results), shown->results.unsearched());
  }
  return {readerText(*vm_, "No article selected"), readerText(*vm_, "Search a headword and pick a result on the left.")};
}

ArticleViewSetup ArticlePane::viewSetup() const {
  using settings::UserSettings;
  const settings::SettingsStore* store = vm_->defaults().get();
  ArticleViewSetup setup;
  setup.environment.ui = &vm_->uiExecutor();
  setup.environment.pool = &vm_->taskPool();
  setup.environment.find = findModel_;
  setup.environment.language = vm_->published().uiLocale.get();
  setup.environment.interop = interop_;
  setup.look.dark = isDarkPalette(palette());
  setup.look.darkBackgroundHex = UserSettings::articleBackgroundDarkHex.value(store);
  setup.look.underlineLinksOnHover = UserSettings::underlineLinksOnHover.value(store);
  setup.look.hoverLinkChoices = UserSettings::hoverLinkChoices.value(store);
  setup.look.pinchZoom = UserSettings::pinchZoom.value(store);
  setup.htmlAppearance.dark = setup.look.dark;
  setup.htmlAppearance.backgroundHex = UserSettings::articleBackgroundHex.value(store);
  setup.htmlAppearance.backgroundDarkHex = setup.look.darkBackgroundHex;
  setup.htmlAppearance.linenBackground = UserSettings::linenBackground.value(store);
  // The page asks the view's scheme handler for the same tile the native paper draws.
  if (setup.htmlAppearance.linenBackground && !linenTileImage().isNull()) {
    setup.htmlAppearance.linenTileURL = std::string(article::kLinenTileURL);
  }
  setup.htmlAppearance.underlineLinksOnHover = setup.look.underlineLinksOnHover;
  // Page zoom scales the page's padding with the header bar: the inset is the bar at zoom 1.
  setup.htmlAppearance.headerInset = headerHeight(1.0) - 4;
  setup.selectableStructuredText = UserSettings::dslSelectableText.value(store);
  return setup;
}

void ArticlePane::replaceView(ArticleViewVariant variant, const ArticleViewSetup& setup) {
  if (view_) {
    view_->hide();
    if (auto* html = qobject_cast<WebArticleView*>(view_); html && !spareHtml_) {
      // The web view is costly to start (a page process): kept aside for the next HTML article.
      html->attachFindModel(nullptr);
      spareHtml_ = html;
      releaseSpareHtml_->start();
    } else {
      view_->deleteLater();
    }
    view_ = nullptr;
  }
  viewVariant_ = variant;
  if (variant == ArticleViewVariant::html && spareHtml_) {
    view_ = spareHtml_;
    spareHtml_ = nullptr;
    releaseSpareHtml_->stop();
    if (findModel_) static_cast<WebArticleView*>(view_)->attachFindModel(findModel_);
    applyArticleLook(view_, setup);
    view_->show();
  } else {
    view_ = newView(variant, setup);
  }
  view_->setZoom(vm_->published().articleZoom.get());
}

ArticleView* ArticlePane::newView(ArticleViewVariant variant, const ArticleViewSetup& setup) {
  // One player per view, destroyed with it; a failure reaches the reader's diagnostics.
  auto* audio = new ArticleAudioPlayback(this);
  audio->setOnFailure([weak = std::weak_ptr<lookup::LookupViewModel>(vm_)](reader::AudioFailure failure) {
    if (const auto vm = weak.lock()) vm->reportAudioFailure(failure);
  });
  ArticleViewSetup withAudio = setup;
  withAudio.environment.audio = audio;
  ArticleView* view = makeArticleView(variant, withAudio, viewHolder_);
  audio->setParent(view);
  viewHolder_->layout()->addWidget(view);
  // Only the view on show speaks for the pane (a view kept aside may still finish a load).
  connect(view, &ArticleView::painted, this, [this, view] {
    if (view != view_) return;
    shownPainted_ = true;
    Q_EMIT articleShown();
  });
  connect(view, &ArticleView::crossReferenceActivated, this, [this, view](const QString& word, bool forceMenu) {
    if (view == view_) Q_EMIT linkActivated(word, forceMenu);
  });
  connect(view, &ArticleView::crossReferenceHovered, this, [this, view](const QString& word) {
    if (view == view_) Q_EMIT linkHovered(word);
  });
  connect(view, &ArticleView::zoomRequested, this, [this](double factor) { vm_->setArticleZoom(factor); });
  // How far the article has scrolled under the header bar.
  connect(view, &ArticleView::articleScrolled, this, [this, view](double progress) {
    if (view == view_) headerBar_->setScrollProgress(progress);
  });
  if (auto* html = qobject_cast<WebArticleView*>(view)) {
    connect(html, &WebArticleView::headerScrollChanged, this, [this, view](double progress) {
      if (view == view_) headerBar_->setScrollProgress(progress);
    });
    connect(html, &WebArticleView::soundActivated, audio, [audio](const QByteArray& data, const QString&) {
      if (data.isEmpty()) {
        audio->play(std::nullopt);
        return;
      }
      audio->play(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                                static_cast<std::size_t>(data.size())));
    });
  }
  return view;
}

void ArticlePane::setWebViewKeepTime(std::chrono::milliseconds keep) {
  releaseSpareHtml_->setInterval(keep);
  releaseShownHtml_->setInterval(keep);
}

void ArticlePane::focusArticle() {
  // After the events already queued: a view just made for the article is shown by one of them.
  QTimer::singleShot(0, this, [this] {
    if (!view_ || !view_->isVisible()) return;
    // The view's first part that takes the keyboard (the text view's text, the web view).
    QWidget* target = view_->focusPolicy() != Qt::NoFocus ? view_ : nullptr;
    for (QWidget* child : view_->findChildren<QWidget*>()) {
      if (target) break;
      if (child->isVisible() && child->focusPolicy() != Qt::NoFocus) target = child;
    }
    if (target) target->setFocus(Qt::OtherFocusReason);
  });
}

bool ArticlePane::warmingUp() const {
  return pendingWarmUps_ > 0 || (spareHtml_ != nullptr && !spareHtml_->pageLoaded());
}

void ArticlePane::scheduleWarmUp() {
  ++pendingWarmUps_;
  QTimer::singleShot(0, this, [this] {
    --pendingWarmUps_;
    warmUpHtmlView();
  });
}

void ArticlePane::rememberWebArticles(bool expected) {
  const auto store = vm_->defaults();
  if (settings::UserSettings::webArticlesAtStart.value(store.get()) != expected) {
    settings::UserSettings::webArticlesAtStart.write(store, expected);
  }
}

void ArticlePane::warmUpHtmlView() {
  if (spareHtml_ || qobject_cast<WebArticleView*>(view_) || releasedHtml_) return;
  // A spare answers no find request: its blank page would report no match over the count of the
  // article on show. It takes the find model when it comes on show (replaceView).
  ArticleViewSetup setup = viewSetup();
  setup.environment.find = nullptr;
  ArticleView* view = newView(ArticleViewVariant::html, setup);
  auto* html = qobject_cast<WebArticleView*>(view);
  if (html == nullptr) {  // no web module: nothing to start ahead
    view->deleteLater();
    return;
  }
  html->hide();
  html->warmUp();
  spareHtml_ = html;
}

ArticlePaper ArticlePane::paper() const { return articlePaper(vm_->defaults().get(), isDarkPalette(palette())); }

QColor ArticlePane::backgroundColor() const { return paper().color; }

void ArticlePane::applyBackground() {
  headerBar_->setPaper(paper());
  update();
}

ArticlePane::~ArticlePane() = default;

ArticleHeaderBackground* ArticlePane::headerBackground() const { return headerBar_->background(); }

double ArticlePane::headerScrollProgress() const { return headerBar_->background()->scrollProgress(); }

int ArticlePane::headerHeight(double zoom) const {
  // The header's headword line (the demi-bold 11.5 pt of the header text) and 4 px above and below.
  QFont headword = font();
  headword.setPointSizeF(11.5);
  headword.setWeight(QFont::DemiBold);
  return static_cast<int>(std::lround((std::ceil(QFontMetricsF(headword).lineSpacing()) + 8) * zoom));
}

void ArticlePane::placeHeader() {
  const int height = headerHeight(vm_->published().articleZoom.get());
  // The bar leaves the article's own scroll bar free at its right edge.
  const int reserve = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  headerBar_->place(QRect(0, 0, std::max(0, entryPage_->width() - reserve), height));
  audioFailure_->setContentsMargins(12, height - 4, 12, 4);
  if (auto* text = qobject_cast<TextArticleView*>(view_)) text->setHeaderInset(height - 4);
}

void ArticlePane::applySettings() {
  applyBackground();
  if (!shown_ || !view_) return;
  const ArticleViewSetup setup = viewSetup();
  if (variantOf(*shown_, shownCollapsed_, setup) != viewVariant_) {
    // Another renderer (dslSelectableText): the article is shown again in it.
    shown_.reset();
    showSelected();
    return;
  }
  applyArticleLook(view_, setup);
}

ArticleAudioPlayback* ArticlePane::soundOf(ArticleView* view) {
  return view ? view->findChild<ArticleAudioPlayback*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void ArticlePane::stopSound(ArticleView* view) {
  if (ArticleAudioPlayback* audio = soundOf(view)) audio->stop();
}

void ArticlePane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  windowSight_->watch(window());
  if (!warmUpAtExposure_ || exposureWindow_ != nullptr) return;
  QWindow* shownIn = window()->windowHandle();  // exists once the window shows
  if (shownIn == nullptr) return;
  if (shownIn->isExposed()) {
    warmUpOnceOnScreen();  // a pane made in a window already on screen
    return;
  }
  exposureWindow_ = shownIn;
  exposureWindow_->installEventFilter(this);
}

bool ArticlePane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == findBar_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
    placeFindBar();
    layout()->activate();  // the article moves at once, before the bar paints
    placeFindBar();
  }
  // The bar asks for more room (a count wider than the counter's room): it gets it.
  if (watched == findBar_ && event->type() == QEvent::LayoutRequest) placeFindBar();
  if (watched == entryPage_ && event->type() == QEvent::Resize) placeHeader();
  if (watched == exposureWindow_ && event->type() == QEvent::Expose && exposureWindow_->isExposed()) {
    exposureWindow_->removeEventFilter(this);
    exposureWindow_ = nullptr;
    warmUpOnceOnScreen();  // runs after the window has drawn for this exposure
  }
  return QWidget::eventFilter(watched, event);
}

void ArticlePane::warmUpOnceOnScreen() {
  if (std::exchange(warmUpAtExposure_, false)) scheduleWarmUp();
}

void ArticlePane::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect paperArea = articleFrame_->geometry().united(findRoom_->geometry());
  paintArticleBackground(painter, paperArea, paper(), paperArea.topLeft());
  if (banner_->isVisible()) {
    QColor fill = palette().color(QPalette::Window);
    painter.fillRect(banner_->geometry(), fill);
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.15);
    painter.fillRect(QRect(banner_->geometry().bottomLeft(), QSize(width(), 1)), line);
  }
}

QString ArticlePane::headerText() const {
  if (!shown_) return QString();
  return headwordsOf(*shown_) + QStringLiteral(" \u00b7 ") + qs(shown_->sourceTitle);
}

QString ArticlePane::placeholderText() const {
  const QString subtitle = placeholderSubtitle_->text();
  return subtitle.isEmpty() ? placeholderTitle_->text() : placeholderTitle_->text() + "\n" + subtitle;
}
bool ArticlePane::showsPlaceholder() const { return stack_->currentWidget() == placeholder_; }

void ArticlePane::setFindBar(QWidget* bar) {
  if (findBar_) findBar_->removeEventFilter(this);
  findBar_ = bar;
  if (!bar) {
    findRoom_->setFixedHeight(0);
    return;
  }
  bar->setParent(this);
  bar->raise();
  bar->installEventFilter(this);
  placeFindBar();
}

void ArticlePane::placeFindBar() {
  if (!findBar_) return;
  const QSize size = findBar_->sizeHint();
  findRoom_->setFixedHeight(findBar_->isHidden() ? 0 : size.height());
  const QRect area = articleFrame_->geometry();
  const int x = layoutDirection() == Qt::RightToLeft ? area.left() + 10 : area.right() - size.width() - 10;
  findBar_->setGeometry(QRect(QPoint(x, findRoom_->geometry().top()), size));
}

void ArticlePane::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeFindBar();
}

void ArticlePane::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The placeholder is interface text: it reads in the interface's direction, not the article's.
  if (event->type() == QEvent::LayoutDirectionChange && placeholder_) placeholder_->setLayoutDirection(layoutDirection());
  if (event->type() == QEvent::PaletteChange && stack_) {
    applyBackground();
    shown_.reset();
    showSelected();
  }
}

}  // namespace tarnwick::ui
