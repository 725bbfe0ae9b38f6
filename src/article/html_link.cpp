/*
 * Sorts a link by its scheme and extracts the text it names. classifyArticleLink tests for a place
 * in the same page first, then for a sound, then for the word schemes; the helpers cut the URL at
 * its delimiters before decoding, so an encoded delimiter stays part of the word. Whatever yields
 * no word ends as Kind::none.
 */
#include "article/html_link.h"

#include <cctype>

#include "article/resource_url.h"
#include "dict/dictionary_link.h"
#include "text/percent.h"
#include "article/ascii_case.h"

namespace tarnwick::article {
namespace {

std::string schemeOf(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return {};
  std::string scheme;
  for (char c : url.substr(0, colon)) {
    // A character that no scheme may hold means the colon belongs to something else: "a/b:c" has
    // no scheme.
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return {};
    scheme.push_back(asciiLower(c));
  }
  return scheme;
}

std::optional<std::string> trimmedWord(std::string text) {
  // Slashes go from both ends but stay inside, so "/and/or/" gives "and/or"; text of slashes alone
  // gives nothing.
  const std::size_t first = text.find_first_not_of("/\\");
  if (first == std::string::npos) return std::nullopt;
  const std::size_t last = text.find_last_not_of("/\\");
  return text.substr(first, last + 1 - first);
}

// Everything after "scheme:" and an optional "//", up to a fragment, decoded once.
std::optional<std::string> opaqueWord(std::string_view url) {
  std::string_view rest = url.substr(url.find(':') + 1);
  if (rest.starts_with("//")) rest.remove_prefix(2);
  rest = rest.substr(0, rest.find('#'));
  auto decoded = text::percentDecode(rest);
  if (!decoded) return std::nullopt;
  return trimmedWord(std::move(*decoded));
}

// The path of a URL with an authority, up to a query or fragment, decoded once.
std::optional<std::string> pathWord(std::string_view url) {
  std::string_view rest = url.substr(url.find(':') + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    // The host is dropped and the path kept: "//entry/and%2For" leaves "/and%2For". A URL with no
    // path leaves nothing to look up.
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  auto decoded = text::percentDecode(rest);
  if (!decoded) return std::nullopt;
  return trimmedWord(std::move(*decoded));
}

std::string_view beforeFragment(std::string_view url) { return url.substr(0, url.find('#')); }

}  // namespace

ArticleLink classifyArticleLink(std::string_view url, std::string_view pageURL, dict::DictionaryFormat format) {
  const std::string scheme = schemeOf(url);
  const std::size_t hash = url.find('#');
  // Tested before the schemes, since a link within an mdict: or zim: page carries the page's own
  // scheme and would otherwise be looked up as a word. A bare "#" at the end does not count as a
  // fragment.
  if (hash != std::string_view::npos && hash + 1 < url.size() && beforeFragment(url) == beforeFragment(pageURL)) {
    auto fragment = text::percentDecode(url.substr(hash + 1));
    if (fragment) return {ArticleLink::Kind::fragment, std::move(*fragment)};
    return {};
  }
  if (scheme == "sound") {
    const auto request = resourceRequestFromURL(url);
    if (!request) return {};
    return {ArticleLink::Kind::sound, request->path};
  }
  std::optional<std::string> word;
  if (scheme == "bword" || scheme == "entry" || scheme == "lookup" || scheme == "pwlookup") {
    word = opaqueWord(url);
  } else if (scheme == "mdict" || scheme == "zim") {
    const std::string plain = withoutLoadSegment(url);
    const bool entryHost = plain.starts_with("mdict://entry/") || plain == "mdict://entry";
    if (scheme == "zim" || entryHost) {
      word = pathWord(plain);
    } else {
      word = dict::DictionaryLink::headwordFrom(plain, format);  // mdict://word forms
    }
  } else if (scheme == "x-dictionary") {
    word = dict::DictionaryLink::headwordFrom(url, format);
  }
  // Schemes not handled above, such as https, leave word unset and end here.
  if (!word || word->empty()) return {};
  return {ArticleLink::Kind::crossReference, std::move(*word)};
}

}  // namespace tarnwick::article
