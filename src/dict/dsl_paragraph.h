// The structured form of a DSL article: paragraphs (one displayed line each) of styled runs.
// Produced by DSLMarkupParser; drawn by the article renderer. Immutable values, freely copied
// and shared between threads.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::dict {

struct DSLRun {
  // An option set of text styles over an integer raw value.
  class Styles {
   public:
    using RawValue = std::int32_t;
    static const Styles bold;           // 1   "b"
    static const Styles italic;         // 2   "i"
    static const Styles underline;      // 4   "u"
    static const Styles transcription;  // 8   "t"
    static const Styles translation;    // 16  "trn"
    static const Styles example;        // 32  "ex"
    static const Styles label;          // 64  "p"

    constexpr Styles() noexcept = default;
    constexpr explicit Styles(RawValue raw) noexcept : raw_(raw) {}
    constexpr Styles(std::initializer_list<Styles> members) noexcept {
      for (Styles m : members) raw_ |= m.raw_;
    }

    constexpr RawValue rawValue() const noexcept { return raw_; }
    constexpr bool isEmpty() const noexcept { return raw_ == 0; }
    constexpr bool contains(Styles member) const noexcept { return (raw_ & member.raw_) == member.raw_; }
    constexpr Styles unionWith(Styles o) const noexcept { return Styles(raw_ | o.raw_); }
    constexpr Styles intersection(Styles o) const noexcept { return Styles(raw_ & o.raw_); }
    constexpr Styles symmetricDifference(Styles o) const noexcept { return Styles(raw_ ^ o.raw_); }
    constexpr void insert(Styles o) noexcept { raw_ |= o.raw_; }
    constexpr void remove(Styles o) noexcept { raw_ &= ~o.raw_; }
    constexpr bool isSubset(Styles of) const noexcept { return (raw_ & of.raw_) == raw_; }
    constexpr bool isSuperset(Styles of) const noexcept { return of.isSubset(*this); }
    constexpr bool isDisjoint(Styles o) const noexcept { return (raw_ & o.raw_) == 0; }

    constexpr Styles operator|(Styles o) const noexcept { return unionWith(o); }
    constexpr Styles operator&(Styles o) const noexcept { return intersection(o); }
    constexpr Styles operator^(Styles o) const noexcept { return symmetricDifference(o); }
    constexpr Styles& operator|=(Styles o) noexcept { raw_ |= o.raw_; return *this; }
    friend constexpr bool operator==(Styles, Styles) noexcept = default;

   private:
    RawValue raw_ = 0;
  };

  // The lower-case file extensions that make a media reference a picture:
  // jpg, jpeg, png, gif, bmp, svg, webp. Every other extension, or none, is a sound.
  static const std::vector<std::string_view>& imageExtensions();
  static bool isImageExtension(std::string_view lowerCaseExtension);

  // Fields in declaration order (equality compares them in this order).
  std::optional<std::string> color;           // innermost open [c …] colour, as written; "green" for bare [c]
  std::string text;                           // the text to show ("🔊" for a sound, empty for a picture)
  Styles styles;                              // union of the styles of all open tags
  std::optional<std::string> crossReference;  // headword a <<…>> reference points to
  std::optional<std::string> soundReference;  // sound file name in the dictionary's resources
  std::optional<std::string> imageReference;  // picture file name in the dictionary's resources

  DSLRun() = default;
  DSLRun(std::string text, Styles styles, std::optional<std::string> crossReference,
         std::optional<std::string> soundReference, std::optional<std::string> imageReference,
         std::optional<std::string> color)
      : color(std::move(color)),
        text(std::move(text)),
        styles(styles),
        crossReference(std::move(crossReference)),
        soundReference(std::move(soundReference)),
        imageReference(std::move(imageReference)) {}

  friend bool operator==(const DSLRun&, const DSLRun&) = default;
};

inline constexpr DSLRun::Styles DSLRun::Styles::bold{1};
inline constexpr DSLRun::Styles DSLRun::Styles::italic{2};
inline constexpr DSLRun::Styles DSLRun::Styles::underline{4};
inline constexpr DSLRun::Styles DSLRun::Styles::transcription{8};
inline constexpr DSLRun::Styles DSLRun::Styles::translation{16};
inline constexpr DSLRun::Styles DSLRun::Styles::example{32};
inline constexpr DSLRun::Styles DSLRun::Styles::label{64};

struct DSLParagraph {
  int indent = 0;             // from a leading [mN] tag; may be negative; 0 when absent
  std::vector<DSLRun> runs;   // may be empty

  DSLParagraph() = default;
  DSLParagraph(int indent, std::vector<DSLRun> runs) : indent(indent), runs(std::move(runs)) {}

  friend bool operator==(const DSLParagraph&, const DSLParagraph&) = default;
};

}  // namespace tarnwick::dict
