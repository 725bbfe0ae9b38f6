/*
 * Checks how the runs of a DSL paragraph get their look, and which text, pictures and sizes are
 * taken from the paragraph. runLook turns a run's styles and targets into flags, a colour and a
 * link; the link's href is then read back with parseStructuredLink, so both sides must agree on
 * the encoding.
 */
#include "article/structured_styling.h"

#include <gtest/gtest.h>

#include "article/structured_link.h"

namespace tarnwick::article {
namespace {

using S = dict::DSLRun::Styles;

TEST(StructuredStyling, RunLooks) {
  // The label style brings italics and the colour "008000", and bold is added on top of it.
  const auto labelBold = runLook(dict::DSLRun("p", {S::label, S::bold}, {}, {}, {}, {}), false, "201E16");
  EXPECT_TRUE(labelBold.bold);
  EXPECT_TRUE(labelBold.italic);
  EXPECT_FALSE(labelBold.monospace);
  EXPECT_EQ(labelBold.colorHex, "008000");
  EXPECT_EQ(labelBold.link, RunLook::Link::none);

  const auto transcription = runLook(dict::DSLRun("t", {S::transcription, S::bold, S::underline}, {}, {}, {}, {}),
                                     false, "201E16");
  EXPECT_TRUE(transcription.monospace && transcription.bold && transcription.underline);
  EXPECT_FALSE(transcription.italic);

  // A run that is both a cross-reference and a sound is a cross-reference.
  const auto both = runLook(dict::DSLRun("x", {}, "and/or", "a.wav", {}, {}), false, "201E16");
  EXPECT_EQ(both.link, RunLook::Link::crossReference);
  EXPECT_EQ(parseStructuredLink(both.href), StructuredLink(CrossReferenceLink{"and/or"}));
  const auto sound = runLook(dict::DSLRun("🔊", {}, {}, "a b.wav", {}, {}), false, "201E16");
  EXPECT_EQ(sound.link, RunLook::Link::sound);
  EXPECT_EQ(parseStructuredLink(sound.href), StructuredLink(SoundLink{"a b.wav"}));

  EXPECT_TRUE(runLook(dict::DSLRun("hidden", {}, {}, {}, "p.png", {}), false, "").picture);
}

TEST(StructuredStyling, PlainTextPicturesAndSizes) {
  // A picture run adds its file name to the list of pictures and nothing to the plain text, so
  // "img" does not appear in "ab". The negative indent of -2 is drawn as 0.
  const dict::DSLParagraph p(-2, {dict::DSLRun("a", {}, {}, {}, {}, {}), dict::DSLRun("img", {}, {}, {}, "x.png", {}),
                                  dict::DSLRun("b", {}, {}, {}, {}, {}), dict::DSLRun("", {}, {}, {}, "y.jpg", {})});
  EXPECT_EQ(paragraphPlainText(p), "ab");
  EXPECT_EQ(pictureNames(p), (std::vector<std::string>{"x.png", "y.jpg"}));
  EXPECT_EQ(drawnIndent(p), 0);
  // A width of 720 is halved to 360 and the height follows from 200 to 100; a picture that already
  // fits is not enlarged.
  EXPECT_EQ(fittedPicture(720, 200), (PictureSize{360, 100}));
  EXPECT_EQ(fittedPicture(200, 100), (PictureSize{200, 100}));
  EXPECT_EQ(unresolvedPictureText("x.png", "en"), "[image: x.png — unresolved]");
}

}  // namespace
}  // namespace tarnwick::article
