// Test-side writer: a dictd dictionary (the .index of "headword TAB offset TAB length" in
// base64 digits, and the .dict text, here already inflated) turned into an XDXF dictionary as
// the XDXF format describes it: <xdxf lang_from lang_to format="visual"> with <full_name>,
// <description> and one <ar> per dictd article, its headwords as <k>, the pronunciation of the
// first line as <tr>, the rest in <def>, and "{word}" cross-references as <kref>. Shares no code
// with the reader. Header-only so that the benchmark can use it too.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::testing::xdxf_writer {

inline std::uint64_t dictdNumber(std::string_view digits) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::uint64_t value = 0;
  for (char c : digits) value = value * 64 + kAlphabet.find(c);
  return value;
}

inline std::string escaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

struct Article {
  std::vector<std::string> headwords;  // dictd keys, in index order
  std::string body;                    // the dictd article text
};

// The articles of a dictd dictionary in index order, keys of one article together. `keep`
// selects keys (trimmed); keys starting with "00-database" are left out.
template <typename Keep>
std::vector<Article> readDictd(const std::string& indexPath, const std::string& text, Keep keep) {
  std::vector<Article> articles;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> byRange;
  std::ifstream index(indexPath);
  for (std::string line; std::getline(index, line);) {
    const auto t1 = line.find('\t');
    const auto t2 = line.find('\t', t1 + 1);
    if (t1 == std::string::npos || t2 == std::string::npos) continue;
    std::string key = line.substr(0, t1);
    key.erase(0, key.find_first_not_of(' '));
    key.erase(key.find_last_not_of(' ') + 1);
    if (key.empty() || key.rfind("00-database", 0) == 0 || key.rfind("00database", 0) == 0 || !keep(key)) continue;
    const std::uint64_t offset = dictdNumber(line.substr(t1 + 1, t2 - t1 - 1));
    const std::uint64_t length = dictdNumber(line.substr(t2 + 1));
    if (offset > text.size() || length > text.size() - offset) continue;
    const auto [it, added] = byRange.try_emplace({offset, length}, articles.size());
    if (added) articles.push_back({{}, text.substr(offset, length)});
    articles[it->second].headwords.push_back(key);
  }
  return articles;
}

// "{word}" becomes <kref>word</kref>; everything else is escaped text.
inline std::string withLinks(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('{', i);
    const std::size_t close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) {
      out += escaped(text.substr(i));
      break;
    }
    out += escaped(text.substr(i, open - i));
    out += "<kref>" + escaped(text.substr(open + 1, close - open - 1)) + "</kref>";
    i = close + 1;
  }
  return out;
}

inline std::string toXdxf(const std::vector<Article>& articles, const std::string& fullName) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
      "<!DOCTYPE xdxf SYSTEM \"https://raw.github.com/soshial/xdxf_makedict/master/format_standard/xdxf_strict.dtd\">\n"
      "<xdxf lang_from=\"ENG\" lang_to=\"DEU\" format=\"visual\">\n"
      "<full_name>" + escaped(fullName) + "</full_name>\n"
      "<description>Converted from dictd data for tests.</description>\n";
  for (const Article& a : articles) {
    out += "<ar>";
    for (const std::string& h : a.headwords) out += "<k>" + escaped(h) + "</k>";
    std::string_view body = a.body;
    const std::size_t eol = body.find('\n');
    const std::string_view first = body.substr(0, eol);
    const std::size_t slash = first.find(" /");
    if (slash != std::string_view::npos && first.size() > slash + 2 && first.back() == '/') {
      out += " <tr>" + escaped(first.substr(slash + 2, first.size() - slash - 3)) + "</tr>";
    }
    out += "\n<def>" + withLinks(eol == std::string_view::npos ? std::string_view() : body.substr(eol + 1)) +
           "</def></ar>\n";
  }
  out += "</xdxf>\n";
  return out;
}

}  // namespace tarnwick::testing::xdxf_writer
