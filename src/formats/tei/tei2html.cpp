#include "formats/tei/tei2html.h"

#include <algorithm>
#include <unordered_map>

#include "formats/common/xml_text.h"
#include "formats/tei/tei_text.h"
#include "text/percent.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::tei::Tei2Html {

namespace {

const std::unordered_map<std::string, std::string_view>& spanClasses() {
  static const std::unordered_map<std::string, std::string_view> table = {
      {"orth", "tei_orth"},   {"quote", "tei_quote"}, {"pron", "tei_pron"},   {"pos", "tei_gram"},
      {"gen", "tei_gram"},    {"num", "tei_gram"},    {"number", "tei_gram"}, {"itype", "tei_gram"},
      {"gram", "tei_gram"},   {"subc", "tei_gram"},   {"case", "tei_gram"},   {"def", "tei_def"},
      {"usg", "tei_usg"},     {"note", "tei_note"},   {"lbl", "tei_lbl"},     {"term", "tei_term"},
      {"mentioned", "tei_mentioned"}, {"hi", "tei_hi"}, {"gramgrp", "tei_gramgrp"},
  };
  return table;
}

const std::unordered_map<std::string, std::string_view>& divClasses() {
  static const std::unordered_map<std::string, std::string_view> table = {
      {"cit", "tei_cit"}, {"eg", "tei_eg"}, {"re", "tei_re"}, {"xr", "tei_xr"}};
  return table;
}

// Divisions whose type attribute names their kind (a translation or an example; synonyms or
// "see also"): they carry it as a second class, "tei_cit tei_cit_example".
bool isTyped(std::string_view name) { return name == "cit" || name == "xr"; }

bool isNameCharacter(std::string_view grapheme) {
  if (grapheme.empty()) return false;
  const auto first = static_cast<unsigned char>(grapheme[0]);
  if (first < 0x80) return (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || (first >= '0' && first <= '9');
  const std::u32string cps = text::toCodePoints(grapheme.substr(0, 4));
  return !cps.empty() && (text::isLetter(cps[0]) || text::isNumber(cps[0]));
}

// The scan works on bytes but honours user-perceived characters: an ASCII byte such as '<'
// counts as that character only when it is a character of its own, not the start of a cluster
// with combining marks that follow it (or the end of one begun by a prepended character).
// Only a small window around the byte is segmented, so memory stays proportional to the output.
bool isLoneCharacter(std::string_view text, std::size_t at) {
  constexpr std::size_t kWindow = 32;
  std::size_t begin = at;
  // Step back over one code point, so that a prepended character joining this byte is seen.
  if (begin > 0) {
    --begin;
    while (begin > 0 && at - begin < 4 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
  }
  std::size_t end = std::min(text.size(), at + 1 + kWindow);
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  const std::string_view window = text.substr(begin, end - begin);
  if (text::isAscii(window)) return true;  // only CR LF joins ASCII characters, and no caller asks about those
  bool lone = false;
  text::forEachGrapheme(window, [&](std::string_view cluster) {
    const auto offset = static_cast<std::size_t>(cluster.data() - text.data());
    if (offset < at) return true;
    lone = offset == at && cluster.size() == 1;
    return false;
  });
  return lone;
}

bool isAsciiNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The type attribute among `attributes` as a class name's end: its ASCII letters and digits in
// lower case, at most 24 of them; nothing when it holds anything else.
std::string typeClass(std::string_view attributes) {
  const auto type = common::XmlText::attribute(attributes, "type");
  if (!type || type->size() > 24) return {};
  std::string out;
  for (const char c : *type) {
    if (!isAsciiNameByte(c)) return {};
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

class Converter {
 public:
  explicit Converter(std::string_view body) : body_(body) { output_.reserve(body.size() + body.size() / 4 + 32); }

  std::string run() {
    output_ += "<div class=\"tei_entry\">";
    std::size_t i = 0;
    while (i < body_.size()) {
      const std::size_t open = body_.find('<', i);
      if (open == std::string_view::npos) {
        target().append(body_.substr(i));
        break;
      }
      target().append(body_.substr(i, open - i));
      if (!isLoneCharacter(body_, open)) {
        target() += '<';
        i = open + 1;
        continue;
      }
      const std::size_t close = nextClose(open + 1);
      if (close == std::string_view::npos) {
        target() += "&lt;";
        i = open + 1;
        continue;
      }
      handleTag(body_.substr(open + 1, close - open - 1));
      i = close + 1;
    }
    if (inLink_) output_ += link_;
    output_ += "</div>";
    return std::move(output_);
  }

 private:
  std::string& target() { return inLink_ ? link_ : output_; }

  // The first '>' character at or after `from`; the answer is remembered, since the scan only
  // moves forward.
  std::size_t nextClose(std::size_t from) {
    if (closeKnown_ && (close_ == std::string_view::npos || close_ >= from)) return close_;
    std::size_t at = from;
    while ((at = body_.find('>', at)) != std::string_view::npos && !isLoneCharacter(body_, at)) ++at;
    close_ = at;
    closeKnown_ = true;
    return close_;
  }

  // The tag whose text (between '<' and '>') is `tag`.
  void handleTag(std::string_view tag) {
    bool isEnd = false;
    if (!tag.empty() && tag[0] == '/' && isLoneCharacter(tag, 0)) {
      isEnd = true;
      tag.remove_prefix(1);
    }
    if (!tag.empty() && tag.back() == '/') tag.remove_suffix(1);
    const std::size_t nameLength = nameLengthOf(tag);
    if (nameLength == 0) return;
    const std::string name = text::toLower(tag.substr(0, nameLength));
    const std::string_view attributes = tag.substr(nameLength);

    if (name == "ref" || name == "oref") {
      if (!isEnd) {
        // The links of one cross-reference stand apart: a comma between two of them, in place of
        // the blanks that were all that separated them in the file.
        if (!inLink_ && xrDepth_ > 0 && xrRefs_++ > 0) {
          std::size_t end = output_.size();
          while (end > lastRefEnd_ && isHtmlSpace(output_[end - 1])) --end;
          if (end == lastRefEnd_) {
            output_.resize(end);
            output_ += "<span class=\"tei_xr_sep\">, </span>";
          }
        }
        link_.clear();
        inLink_ = true;
      } else if (inLink_) {
        const std::string plain = common::XmlText::decodeEntities(common::XmlText::removeTags(link_));
        const std::string_view trimmed = detail::trimSpacesAndTabs(plain);
        output_ += "<a href=\"bword:";
        output_ += text::percentEncodePath(trimmed);
        output_ += "\" class=\"tei_ref\">";
        output_ += link_;
        output_ += "</a>";
        lastRefEnd_ = output_.size();
        link_.clear();
        inLink_ = false;
      }
      return;
    }
    if (name == "sense") {
      if (isEnd) {
        target() += "</div>";
      } else if (auto number = common::XmlText::attribute(attributes, "n")) {
        target() += "<div class=\"tei_sense\"><span class=\"tei_sensenum\">";
        target() += *number;
        target() += ".</span> ";
      } else {
        target() += "<div class=\"tei_sense\">";
      }
      return;
    }
    if (auto it = spanClasses().find(name); it != spanClasses().end()) {
      if (isEnd) {
        target() += "</span>";
      } else {
        target() += "<span class=\"";
        target() += it->second;
        target() += "\">";
      }
      return;
    }
    if (auto it = divClasses().find(name); it != divClasses().end()) {
      if (name == "xr") {
        if (isEnd) {
          xrDepth_ -= xrDepth_ > 0 ? 1 : 0;
        } else {
          ++xrDepth_;
          xrRefs_ = 0;
        }
      }
      if (isEnd) {
        target() += "</div>";
        return;
      }
      target() += "<div class=\"";
      target() += it->second;
      if (const std::string type = isTyped(name) ? typeClass(attributes) : std::string(); !type.empty()) {
        target() += ' ';
        target() += it->second;
        target() += '_';
        target() += type;
      }
      target() += "\">";
    }
  }

  // Bytes of the leading run of letter and number characters (user-perceived characters whose
  // first code point is a letter or a number) of `tag`. ASCII letters and digits followed by
  // ASCII are characters of their own and are counted byte by byte; from the first byte where
  // that does not hold, the clusters are walked one at a time in windows of a few KiB, and the
  // walk stops at the first that is not part of a name: nothing proportional to the tag is
  // built, whatever its length or script.
  static std::size_t nameLengthOf(std::string_view tag) {
    std::size_t length = 0;
    while (length < tag.size() && isAsciiNameByte(tag[length]) &&
           (length + 1 == tag.size() || static_cast<unsigned char>(tag[length + 1]) < 0x80)) {
      ++length;
    }
    if (length == tag.size()) return length;
    const bool asciiAlone = static_cast<unsigned char>(tag[length]) < 0x80 &&
                            (length + 1 == tag.size() || static_cast<unsigned char>(tag[length + 1]) < 0x80);
    if (asciiAlone && !isAsciiNameByte(tag[length])) {
      return length;  // ends at an ASCII character of its own that is not a name character
    }
    // `length` lies between two ASCII characters (or at the start), so it is a cluster boundary.
    // A window's last cluster may be cut by the window's end (its first code point, which decides,
    // is whole): it is not counted, and the next window starts with it.
    std::size_t window = kNameWindow;
    for (;;) {
      std::size_t end = std::min(tag.size(), length + window);
      while (end < tag.size() && (static_cast<unsigned char>(tag[end]) & 0xC0) == 0x80) ++end;
      const bool last = end == tag.size();
      bool stopped = false;
      std::size_t walked = length;     // the end of the clusters counted so far
      std::size_t lastStart = length;  // the start of the window's last cluster
      text::forEachGrapheme(tag.substr(length, end - length), [&](std::string_view cluster) {
        if (!isNameCharacter(cluster)) {
          stopped = true;
          return false;
        }
        lastStart = walked;
        walked += cluster.size();
        return true;
      });
      if (stopped || last) return walked;
      if (lastStart == length) {
        window *= 2;  // one cluster fills the window: look further
        continue;
      }
      length = lastStart;
      window = kNameWindow;
    }
  }

  static constexpr std::size_t kNameWindow = 4096;

  std::string_view body_;
  std::string output_;
  std::string link_;
  bool inLink_ = false;
  int xrDepth_ = 0;               // open cross-reference divisions
  int xrRefs_ = 0;                // links begun in the innermost one
  std::size_t lastRefEnd_ = 0;    // the output's size after the last link
  std::size_t close_ = std::string_view::npos;
  bool closeKnown_ = false;
};

}  // namespace

std::string convert(std::string_view body) { return Converter(body).run(); }

}  // namespace tarnwick::tei::Tei2Html
