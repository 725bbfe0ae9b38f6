// Internal to tarnwick_dict: what both ways of reading a DSL line share — the builder of a
// line's runs and the tag vocabulary. Not part of the module's interface.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dict/dsl_paragraph.h"

namespace tarnwick::dict::DSLMarkupParser::internal {

// ASCII letters lowered directly, anything else through text::toLower.
std::string lowerCased(std::string_view s);

// The style of a tag from its lower-cased first word (b i u t trn ex p), or nothing.
std::optional<DSLRun::Styles> styleForLowerCaseWord(std::string_view word);

// Collects the runs of one line: text, the stack of open tags, references and media. One
// builder serves the lines of a body in turn, keeping its buffers. Not thread-safe; one per call.
class RunBuilder {
 public:
  // Starts a line, with room for about as many runs as it has places where one can start.
  void begin(std::size_t expectedRuns);

  // REQUIRES: `text` stays alive until the run ends (it is a view into the line). A run's text
  // is usually one stretch of the line and is copied once, when the run ends.
  void appendText(std::string_view text);

  // A <<ref>> run, with the styles and colour of the open tags.
  void crossReference(std::string_view ref);

  // An [s]name[/s] run: a picture by its extension, otherwise a sound; unstyled.
  void media(std::string_view name);

  // `[/name]`: closes the innermost open tag of that name and every tag opened after it.
  void closeTag(std::string_view lowerCaseName);

  // `[word rest]`, already split at the first white space (`rest` is nothing when there is none).
  void openTag(std::string_view word, std::optional<std::string_view> rest);

  // Ends the line; tags left open end with it.
  std::vector<DSLRun> finish();

 private:
  struct OpenTag {
    std::string name;
    std::optional<DSLRun::Styles> style;
    std::optional<std::string> color;
  };

  DSLRun& styledRun(std::string_view text);
  void flush();

  std::string_view pending_;  // the run's text while it is one stretch of the line
  std::string buffer_;        // the run's text once it is not (pending_ stays non-empty)
  bool joined_ = false;
  std::vector<OpenTag> stack_;
  std::vector<DSLRun> runs_;
};

}  // namespace tarnwick::dict::DSLMarkupParser::internal
