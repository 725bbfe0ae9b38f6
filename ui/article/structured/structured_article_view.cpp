/*
 * Shows an article in one of four layouts by turning entries into stored parts and building a text
 * document from them. showArticle() fills the list that belongs to the layout, and rebuild() reads
 * that list with the current zoom, look and palette, so a change of look can redraw without the
 * input. The constructor wires the browser's link callbacks, which decode an href with
 * parseStructuredLink() and turn cross-references into signals; clicked sounds go to the
 * environment's player.
 */
#include "ui/article/structured/structured_article_view.h"

#include <QImageReader>
#include <QMenu>

#include <algorithm>
#include <memory>
#include <utility>

#include "article/structured_link.h"
#include "formats/dictd/dictd_article.h"
#include "formats/dsl/dsl_bundle.h"
#include "l10n/reader_l10n.h"
#include "ui/article/article_zoom_gestures.h"
#include "ui/article/structured/simple_html_document.h"
#include "ui/article/text/article_text_browser.h"

namespace tarnwick::ui {

StructuredArticleView::StructuredArticleView(StructuredLayout layout, ArticleEnvironment environment, QWidget* parent)
    : TextArticleView(std::move(environment), parent), layout_(layout) {
  // A process-wide Qt setting, not one for this view. A picture needing more memory fails to
  // decode, and resolvePicture() then returns nothing, which shows as placeholder text.
  QImageReader::setAllocationLimit(64);  // MiB per article picture
  static constexpr const char* kBrowserNames[] = {"article.structured.text", "article.structured.paragraphs",
                                                  "article.preformatted.text", "article.simple-html.text"};
  // The enum value is the index, so the names must keep the order of the StructuredLayout values.
  browser()->setObjectName(QString::fromLatin1(kBrowserNames[static_cast<int>(layout)]));
  if (layout == StructuredLayout::paragraphs) {
    // The system yellow and orange; the matched text keeps its colour.
    browser()->setFindColors({QColor(0xff, 0xcc, 0x00), QColor(0xff, 0x95, 0x00), std::nullopt});
  }
  browser()->onLinkActivated = [this](const QString& href, Qt::KeyboardModifiers modifiers) {
    activateLink(href, modifiers);
  };
  browser()->onLinkHovered = [this](const QString& href) {
    // The paragraph rows report hover only while the link choices follow the pointer.
    if (layout_ == StructuredLayout::paragraphs && !look_.hoverLinkChoices) return;
    const auto link = article::parseStructuredLink(href.toStdString());
    const auto* reference = std::get_if<article::CrossReferenceLink>(&link);
    // An href that is no cross-reference sends an empty word, so a listener can tell that the last
    // one no longer applies.
    Q_EMIT crossReferenceHovered(reference ? QString::fromStdString(reference->word) : QString());
  };
  // Alt+click forces the link menu; the window manager may take Alt+click, so the context menu
  // of a cross-reference offers the same.
  browser()->onContextMenu = [this](QMenu& menu, const QString& href) {
    const auto link = article::parseStructuredLink(href.toStdString());
    const auto* reference = std::get_if<article::CrossReferenceLink>(&link);
    if (!reference) return;
    const QString word = QString::fromStdString(reference->word);
    menu.addSeparator();
    const auto& language = this->environment().language;
    const auto title = l10n::ReaderL10n::render(
        "Choose Among Dictionaries…", {}, language.empty() ? std::nullopt : std::optional<std::string>(language));
    // The true stands for what Alt does in activateLink(): it forces the link menu.
    menu.addAction(QString::fromStdString(title), this, [this, word] { Q_EMIT crossReferenceActivated(word, true); });
  };
  // setLook() returns early for a look equal to the default, so the default is applied here.
  applyHover();
}

StructuredArticleView::~StructuredArticleView() = default;

void StructuredArticleView::showArticle(const ArticleInput& input) {
  bundle_ = input.companions ? input.companions->dslBundle : nullptr;
  parts_.clear();
  preformatted_.clear();
  simpleHtml_.clear();
  // The entry, then the entries collapsed into its row, each as this layout's paragraphs: a
  // structured entry's own (viewed, not copied), any other markup's lines; the preformatted
  // layout's lines reflowed.
  const auto add = [&](const std::shared_ptr<const dict::DictionaryEntry>& entry) {
    if (!entry) return;
    if (layout_ == StructuredLayout::preformatted) {
      preformatted_.push_back(article::reflowPreformatted(preformattedParagraphs(entry->markup)));
    } else if (layout_ == StructuredLayout::simpleHtml) {
      simpleHtml_.push_back(simpleHtmlParts(entry->markup));
    } else if (const auto* structured = std::get_if<dict::EntryMarkup::Structured>(&entry->markup.body())) {
      // The pointer shares ownership of the entry while pointing at its paragraphs, so they stay
      // alive for later rebuilds.
      parts_.emplace_back(entry, &structured->paragraphs);
    } else {
      parts_.push_back(std::make_shared<const std::vector<dict::DSLParagraph>>(preformattedParagraphs(entry->markup)));
    }
  };
  add(input.entry);
  for (const auto& more : input.collapsed) add(more);
  rebuild();
}

void StructuredArticleView::setLook(const ArticleLook& look) {
  if (look == look_) return;
  // Compared before look_ is overwritten. The hover and pinch settings take effect without a new
  // document, which spares a layout.
  const bool redraw = look.dark != look_.dark || look.darkBackgroundHex != look_.darkBackgroundHex;
  look_ = look;
  applyHover();
  gestures()->setPinchEnabled(look.pinchZoom);
  if (redraw) rebuild();
}

void StructuredArticleView::applyHover() {
  // The paragraph rows never underline under the pointer (their cross-references always are).
  browser()->setHoverUnderline(layout_ != StructuredLayout::paragraphs && look_.underlineLinksOnHover);
}

void StructuredArticleView::rebuild() {
  StructuredTextStyle style;
  style.layout = layout_;
  style.zoom = zoom();
  style.dark = look_.dark;
  style.darkBackgroundHex = look_.darkBackgroundHex;
  // Colours are read from the palette at each rebuild and fixed in the document, so a new palette
  // needs another rebuild to show in them.
  style.text = palette().color(QPalette::Text);
  style.secondary = style.text;
  style.secondary.setAlphaF(0.55);
  style.link = palette().color(QPalette::Highlight);
  style.language = environment().language;
  std::unique_ptr<QTextDocument> document;
  if (layout_ == StructuredLayout::preformatted) {
    document = buildPreformattedDocument(preformatted_, style);
  } else if (layout_ == StructuredLayout::simpleHtml) {
    document = buildSimpleHtmlDocument(simpleHtml_, style);
  } else {
    document = buildStructuredDocument(parts_, bundle_, style);
  }
  present(std::move(document));
}

std::vector<dict::DSLParagraph> preformattedParagraphs(const dict::EntryMarkup& markup) {
  if (const auto* html = std::get_if<dict::EntryMarkup::Html>(&markup.body())) {
    if (auto paragraphs = dictd::DictdArticle::paragraphs(html->html)) return std::move(*paragraphs);
  }
  // Anything else: its plain text (an unavailable entry's reason), line by line.
  std::vector<dict::DSLParagraph> out;
  const std::string text = fallbackText(markup);
  std::size_t start = 0;
  // The <= lets the text after the last newline count as a line, even an empty one. "ab\ncd" gives
  // "ab" (0 to 2) and "cd" (3 to 5), then start is 6 and the loop ends; "ab\n" gives "ab" and an
  // empty line, and empty text gives one empty paragraph.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    out.emplace_back(0, std::vector<dict::DSLRun>{dict::DSLRun(text.substr(start, end - start), {}, std::nullopt,
                                                                std::nullopt, std::nullopt, std::nullopt)});
    start = end + 1;
  }
  return out;
}

void StructuredArticleView::activateLink(const QString& href, Qt::KeyboardModifiers modifiers) {
  const auto link = article::parseStructuredLink(href.toStdString());
  if (const auto* reference = std::get_if<article::CrossReferenceLink>(&link)) {
    Q_EMIT crossReferenceActivated(QString::fromStdString(reference->word), modifiers.testFlag(Qt::AltModifier));
  } else if (const auto* sound = std::get_if<article::SoundLink>(&link)) {
    // Does nothing without a player or with an empty name, so such a click stays silent.
    playStructuredSound(environment().audio, bundle_, sound->name);
  }
  // Any other link: nothing (an article never reaches the network).
}

}  // namespace tarnwick::ui
