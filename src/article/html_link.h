// What a clicked or hovered link of an HTML article page means: a cross-reference to a
// headword, a sound, a place in the same page, or nothing (links to the outside world).
//
// The word is the link's whole path (not its last component), percent-decoded exactly once:
// "mdict://entry/@3/and%2For" names "and/or", "bword://50%2525" names "50%25". Pure; callable
// from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dict/dictionary_format.h"

namespace tarnwick::article {

struct ArticleLink {
  enum class Kind { crossReference, sound, fragment, none };
  Kind kind = Kind::none;
  std::string text;  // the headword, the sound's resource path, or the fragment (decoded once)
};

// `url` as the page resolved it; `pageURL` the page's own URL (its base), for in-page links.
ArticleLink classifyArticleLink(std::string_view url, std::string_view pageURL, dict::DictionaryFormat format);

}  // namespace tarnwick::article
