/*
 * Checks the conversion of TEI entry bodies to HTML by comparing whole output strings. A table of
 * short bodies covers senses, citations, cross-references, broken markup and names with combining
 * marks; a second test feeds tags of several megabytes and expects the answers of short ones.
 * Expected strings hold just the inner HTML, and a helper adds the outer div that the converter
 * puts around a body.
 */
#include "formats/tei/tei2html.h"

#include <gtest/gtest.h>

namespace tarnwick::tei {
namespace {

// The outer div is there even for an empty body, so the first case expects an empty tei_entry div
// and not an empty string.
std::string wrapped(const std::string& inner) { return "<div class=\"tei_entry\">" + inner + "</div>"; }

// A link's href comes from the text of the reference and not from its target attribute: "go
// <hi>on</hi>" gives bword:go%20on. The text is needed up to the end tag, so a reference left open
// yields plain text without a link. Inside a cross-reference, white space that alone separates two
// links is replaced by the comma span; other text, such as " or ", stays and brings no comma.
TEST(Tei2Html, ConvertsEntryBodies) {
  // Some expected strings are unbalanced because the converter does not pair tags: a lone <hi>
  // leaves its span open, and </hi> after an unknown name gives a stray </span>. Elements without
  // a mapping vanish, but their text stays.
  const struct Case {
    const char* name;
    std::string body;
    std::string inner;
  } cases[] = {
      {"empty body", "", ""},
      {"numbered sense", "<sense n=\"2\"><def>to run</def></sense>",
       "<div class=\"tei_sense\"><span class=\"tei_sensenum\">2.</span> <span class=\"tei_def\">to run</span></div>"},
      {"sense without n", "<sense>x</sense>", "<div class=\"tei_sense\">x</div>"},
      {"sense with an empty n", "<sense n=''>x</sense>", "<div class=\"tei_sense\">x</div>"},
      {"names in any case; other elements dropped, text kept",
       "<Sense><gramGrp><POS>n</POS></gramGrp><form><orth>a</orth></form><hom>h</hom><xr>r</xr></Sense>",
       "<div class=\"tei_sense\"><span class=\"tei_gramgrp\"><span class=\"tei_gram\">n</span></span>"
       "<span class=\"tei_orth\">a</span>h<div class=\"tei_xr\">r</div></div>"},
      {"cit with a quote: its type a second class", "<cit type=\"trans\" xml:lang=\"fr\"><quote>maison</quote></cit>",
       "<div class=\"tei_cit tei_cit_trans\"><span class=\"tei_quote\">maison</span></div>"},
      {"an example holding its translation",
       "<cit type=\"example\"><quote xml:lang=\"de\">ein Haus bauen</quote>\n <cit type=\"trans\"><quote>build a "
       "house</quote></cit></cit>",
       "<div class=\"tei_cit tei_cit_example\"><span class=\"tei_quote\">ein Haus bauen</span>\n <div class=\"tei_cit "
       "tei_cit_trans\"><span class=\"tei_quote\">build a house</span></div></div>"},
      {"a type that is no class name is left out", "<cit type='a b\"'>x</cit><cit type=''>y</cit><cit type=\"TR2\">z</cit>",
       "<div class=\"tei_cit\">x</div><div class=\"tei_cit\">y</div><div class=\"tei_cit tei_cit_tr2\">z</div>"},
      {"the links of a cross-reference, a comma between them",
       "<xr type=\"syn\">\n  <ref target=\"#a\">Ais</ref>\n  <ref target=\"#b\">As</ref> <ref>Ases</ref>\n</xr>",
       "<div class=\"tei_xr tei_xr_syn\">\n  <a href=\"bword:Ais\" class=\"tei_ref\">Ais</a><span class=\"tei_xr_sep\">, "
       "</span><a href=\"bword:As\" class=\"tei_ref\">As</a><span class=\"tei_xr_sep\">, </span><a href=\"bword:Ases\" "
       "class=\"tei_ref\">Ases</a>\n</div>"},
      {"text between the links stays; a new cross-reference starts its count again",
       "<xr><ref>a</ref> or <ref>b</ref></xr><xr type=\"see\"><ref>c</ref></xr><ref>d</ref> <ref>e</ref>",
       "<div class=\"tei_xr\"><a href=\"bword:a\" class=\"tei_ref\">a</a> or <a href=\"bword:b\" class=\"tei_ref\">b</a></div><div class=\"tei_xr tei_xr_see\"><a href=\"bword:c\" "
       "class=\"tei_ref\">c</a></div><a href=\"bword:d\" class=\"tei_ref\">d</a> <a href=\"bword:e\" "
       "class=\"tei_ref\">e</a>"},
      {"reference with markup", "<ref target=\"x\">go <hi>on</hi></ref>",
       "<a href=\"bword:go%20on\" class=\"tei_ref\">go <span class=\"tei_hi\">on</span></a>"},
      {"reference target decoded and trimmed", "<ref> R&amp;D\t</ref>",
       "<a href=\"bword:R&D\" class=\"tei_ref\"> R&amp;D\t</a>"},
      {"end of a reference never opened", "a</ref>b", "ab"},
      {"reference left open", "<ref>dangling", "dangling"},
      {"empty oRef opens a reference", "<oRef/>word</oref> rest", "<a href=\"bword:word\" class=\"tei_ref\">word</a> rest"},
      {"a lone less-than sign", "a < b", "a &lt; b"},
      {"a less-than sign carrying a combining mark is text", "<\u0301b>x", "<\u0301b>x"},
      {"a greater-than sign carrying a combining mark ends no tag", "<b>\u0301", "&lt;b>\u0301"},
      {"a comment holding a greater-than sign", "<!-- a > b -->c", " b -->c"},
      {"entities pass unchanged", "&amp; &lt;x&gt;", "&amp; &lt;x&gt;"},
      {"a namespace prefix names the element", "<tei:def>d</tei:def>", "d"},
      {"div elements", "<eg>e</eg><re>r</re>", "<div class=\"tei_eg\">e</div><div class=\"tei_re\">r</div>"},
      {"a name letter carrying a combining mark is another name", "<hi\u0301>x</hi>", "x</span>"},
      {"a name ends at the first character that is not a letter or digit", "<hi\u00B7x>y", "<span class=\"tei_hi\">y"},
      {"non-ASCII names are names", "<d\u00E9f>z</d\u00E9f>", "z"},
      {"a name made only of non-ASCII letters", "<\u0434\u0435\u0444>z", "z"},
      {"digits belong to names", "<hi2>n</hi2>", "n"},
      {"a lone tag name", "<hi>", "<span class=\"tei_hi\">"},
  };
  for (const auto& c : cases) EXPECT_EQ(Tei2Html::convert(c.body), wrapped(c.inner)) << c.name;
}

// A tag as long as the entry: its name is measured by walking its characters once, stopping at the
// first that is not part of a name; the answer is what a short tag gives.
TEST(Tei2Html, HugeTagsConvertLikeShortOnes) {
  // 4,194,304 letters, used first as an unknown element name and then as the attribute part behind
  // the short name "hi", where the span must still appear.
  const std::string letters(4u << 20, 'a');
  EXPECT_EQ(Tei2Html::convert("<" + letters + ">x"), wrapped("x"));
  EXPECT_EQ(Tei2Html::convert("<hi " + letters + ">x</hi>"), wrapped("<span class=\"tei_hi\">x</span>"));
  std::string cyrillic;
  // Each of these letters takes two bytes, so the name is 2 MiB long and its bytes and characters
  // differ in number.
  for (int i = 0; i < (1 << 20); ++i) cyrillic += "\u0434";
  EXPECT_EQ(Tei2Html::convert("<" + cyrillic + ">x"), wrapped("x"));
  // The combining mark makes this a name other than "hi", so no span is opened and just the text
  // remains.
  EXPECT_EQ(Tei2Html::convert("<hi\u0301" + letters + ">x"), wrapped("x"));
  // One character longer than the window the name is walked in: a letter with 5,000 marks.
  std::string marks;
  for (int i = 0; i < 5000; ++i) marks += "\u0301";
  // The letter é with its marks is a single character of 10,002 bytes, and more letters of the
  // same name follow it.
  EXPECT_EQ(Tei2Html::convert("<h\u00E9" + marks + cyrillic + " n='1'>x"), wrapped("x"));
  // 8,190 bytes are 4,095 whole two-byte letters, so the cut splits none. With "hi" the name is
  // 8,192 bytes long, and the middle dot that ends it follows directly.
  EXPECT_EQ(Tei2Html::convert("<hi" + cyrillic.substr(0, 8190) + "\u00B7>x"), wrapped("x"));
}

}  // namespace
}  // namespace tarnwick::tei
