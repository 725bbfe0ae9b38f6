/*
 * Turns the plain text of an article into an HTML fragment and reads such a fragment back into
 * paragraphs of styled runs. Both directions share the tag constants, and the reader moves one
 * position through the fragment, giving up at the first thing the writer would not have produced.
 * A change to the markup written therefore needs a matching change in the reader.
 */
#include "formats/dictd/dictd_article.h"

#include "dict/html_escape.h"

#include "text/percent.h"

namespace tarnwick::dictd::DictdArticle {

namespace {

constexpr std::string_view kArticleOpen = "<pre class=\"dictd_article\">";
constexpr std::string_view kArticleClose = "</pre>";
constexpr std::string_view kLinkOpen = "<a href=\"bword:";
constexpr std::string_view kLinkClose = "</a>";
constexpr std::string_view kPhoneticOpen = "<span class=\"dictd_phonetic\">";
constexpr std::string_view kPhoneticClose = "</span>";

// Text up to the next tag with &amp; &lt; &gt; undone; nullopt for any other entity or a '>'.
std::optional<std::string> articleText(std::string_view html, std::size_t& pos) {
  std::string out;
  while (pos < html.size() && html[pos] != '<') {
    const char c = html[pos];
    // The writer turns '>' in text into "&gt;", so a bare one cannot come from it.
    if (c == '>') return std::nullopt;
    if (c != '&') {
      out.push_back(c);
      ++pos;
      continue;
    }
    const std::string_view rest = html.substr(pos);
    if (rest.starts_with("&amp;")) {
      out.push_back('&');
      pos += 5;
    } else if (rest.starts_with("&lt;")) {
      out.push_back('<');
      pos += 4;
    } else if (rest.starts_with("&gt;")) {
      out.push_back('>');
      pos += 4;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// On a mismatch `pos` stays put, which lets the caller try one token after another at the same
// place.
bool consumeTag(std::string_view html, std::size_t& pos, std::string_view token) {
  if (!html.substr(pos).starts_with(token)) return false;
  pos += token.size();
  return true;
}

// Appends `text` to the paragraphs, a new paragraph at each line break.
void appendArticleRuns(std::vector<dict::DSLParagraph>& out, std::string_view text, dict::DSLRun::Styles styles,
                       const std::optional<std::string>& reference) {
  while (true) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    // A link keeps its run even when its text is empty, as "{}" gives. A link over two lines,
    // "ice" and "cream", gives two runs that both refer to the whole text.
    if (!line.empty() || reference) {
      out.back().runs.emplace_back(std::string(line), styles, reference, std::nullopt, std::nullopt, std::nullopt);
    }
    if (end == std::string_view::npos) return;
    out.emplace_back();
    text.remove_prefix(end + 1);
  }
}

}  // namespace

std::string html(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 32);
  out += kArticleOpen;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '{' || c == '\\') {
      const std::size_t close = text.find(c == '{' ? '}' : '\\', i + 1);
      // Without a closing marker only this one byte is copied and scanning goes on after it, so
      // "{a \b\" still gives a pronunciation for b.
      if (close != std::string_view::npos) {
        const std::string_view inner = text.substr(i + 1, close - i - 1);
        if (c == '{') {
          out += kLinkOpen;
          out += text::percentEncodePath(inner);
          out += "\">";
          dict::appendEscapedHtml(out, inner);
          out += kLinkClose;
        } else {
          out += kPhoneticOpen;
          dict::appendEscapedHtml(out, inner);
          out += kPhoneticClose;
        }
        i = close + 1;
        continue;
      }
    }
    dict::appendEscapedHtml(out, text.substr(i, 1));
    ++i;
  }
  out += kArticleClose;
  return out;
}

bool looksMade(std::string_view html) { return html.starts_with(kArticleOpen); }

std::optional<std::vector<dict::DSLParagraph>> paragraphs(std::string_view html) {
  if (!looksMade(html) || !html.ends_with(kArticleClose)) return std::nullopt;
  // The length cannot underflow: the opening tag has its only '<' at the start, so the closing tag
  // cannot overlap it.
  html = html.substr(kArticleOpen.size(), html.size() - kArticleOpen.size() - kArticleClose.size());
  // Runs go into the last paragraph, so one must exist from the start; an empty article gives one
  // paragraph without runs.
  std::vector<dict::DSLParagraph> out(1);
  std::size_t pos = 0;
  while (pos < html.size()) {
    if (html[pos] != '<') {
      const auto text = articleText(html, pos);
      if (!text) return std::nullopt;
      appendArticleRuns(out, *text, {}, std::nullopt);
    } else if (consumeTag(html, pos, kLinkOpen)) {
      const std::size_t quote = html.find('"', pos);
      if (quote == std::string_view::npos) return std::nullopt;
      const std::string_view target = html.substr(pos, quote - pos);
      pos = quote;
      // Requiring the quote and '>' together turns down a link with further attributes.
      if (!consumeTag(html, pos, "\">")) return std::nullopt;
      auto word = articleText(html, pos);
      // Encoding the decoded text again and comparing it with the target needs no percent decoder,
      // and refuses a link that leads to another word than it shows.
      if (!word || !consumeTag(html, pos, kLinkClose) || text::percentEncodePath(*word) != target) return std::nullopt;
      appendArticleRuns(out, *word, {}, *word);
    } else if (consumeTag(html, pos, kPhoneticOpen)) {
      const auto text = articleText(html, pos);
      if (!text || !consumeTag(html, pos, kPhoneticClose)) return std::nullopt;
      appendArticleRuns(out, *text, dict::DSLRun::Styles::transcription, std::nullopt);
    } else {
      return std::nullopt;
    }
  }
  return out;
}


}  // namespace tarnwick::dictd::DictdArticle
