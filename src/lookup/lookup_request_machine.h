// LookupRequestMachine: the one look-up request the reader is working on. The newest request
// wins: submitting cancels the task in flight (every look-up runs under one effect
// identifier, with cancel-in-flight), the runtime drops what a cancelled task sends, and a
// completion is accepted only when it carries the identifier of the running request.
//
// The machine knows nothing of dictionaries: the work is the `lookup` function it is made with,
// a blocking call made from the task pool (the effect body) with the task's stop token; finding
// nothing is an empty list. The view model runs the machine in a runtime::Runtime on the UI
// executor and observes its states.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "dict/dictionary_entry.h"
#include "dict/uuid.h"
#include "lookup/entries.h"
#include "runtime/effect.h"

namespace tarnwick::lookup {

class LookupRequestMachine {
 public:
  // ---- request kinds ----
  struct CrossReference {  // a link clicked in an article
    bool forceMenu = false;
    std::optional<std::string> originTitle;  // source title of the entry whose link was clicked
    std::optional<dict::Uuid> originID;      // the dictionary of the article shown
    friend bool operator==(const CrossReference&, const CrossReference&) = default;
  };
  struct OtherDictionaries {  // a link word searched in every dictionary but the origin
    std::optional<dict::Uuid> originID;
    friend bool operator==(const OtherDictionaries&, const OtherDictionaries&) = default;
  };
  struct Refresh {  // the shown search again, after the scope changed
    std::shared_ptr<const dict::DictionaryEntry> previous;  // the entry shown before; may be null
    bool fullText = false;
    friend bool operator==(const Refresh& a, const Refresh& b) {
      const bool samePrevious =
          a.previous == b.previous || (a.previous && b.previous && *a.previous == *b.previous);
      return samePrevious && a.fullText == b.fullText;
    }
  };
  struct Headword {
    friend bool operator==(const Headword&, const Headword&) = default;
  };
  struct FullText {
    friend bool operator==(const FullText&, const FullText&) = default;
  };
  struct History {
    friend bool operator==(const History&, const History&) = default;
  };
  using Kind = std::variant<CrossReference, OtherDictionaries, Refresh, Headword, FullText, History>;

  struct Request {
    dict::Uuid id;  // fresh for every request
    std::string query;
    Kind kind;
    friend bool operator==(const Request&, const Request&) = default;
    // A request with a fresh identifier.
    static Request make(std::string query, Kind kind) {
      return Request{dict::Uuid::random(), std::move(query), std::move(kind)};
    }
  };

  // ---- states ----
  struct Idle {  // the identifier of the invalidation that led here
    dict::Uuid id;
    friend bool operator==(const Idle&, const Idle&) = default;
  };
  struct Running {
    Request request;
    friend bool operator==(const Running&, const Running&) = default;
  };
  struct Completed {  // kept until the next submit, invalidate or close
    Request request;
    Entries entries;
    friend bool operator==(const Completed&, const Completed&) = default;
  };
  struct Closed {  // final
    friend bool operator==(const Closed&, const Closed&) = default;
  };
  using State = std::variant<Idle, Running, Completed, Closed>;

  // ---- events ----
  struct Submit {
    Request request;
    friend bool operator==(const Submit&, const Submit&) = default;
  };
  struct Finished {  // a request's task ended with its entries
    dict::Uuid id;
    Entries entries;
    friend bool operator==(const Finished&, const Finished&) = default;
  };
  struct Invalidate {
    dict::Uuid id;  // fresh, for the idle state
    friend bool operator==(const Invalidate&, const Invalidate&) = default;
  };
  struct Close {
    friend bool operator==(const Close&, const Close&) = default;
  };
  using Event = std::variant<Submit, Finished, Invalidate, Close>;

  // Blocking; called on the task pool with the task's stop token (checked at the caller's own
  // steps). Never throws by contract; an exception is caught by the effect and counts as an
  // empty result.
  using Lookup = std::function<Entries(const Request&, std::stop_token)>;

  // The effect identifier every look-up task runs under.
  static constexpr std::string_view kLookupEffectID = "lookup.request";

  // The start state: idle with a fresh identifier.
  static State initialState() { return Idle{dict::Uuid::random()}; }

  LookupRequestMachine() = default;
  explicit LookupRequestMachine(Lookup lookup) : lookup_(std::make_shared<const Lookup>(std::move(lookup))) {}

  runtime::Effect<Event> reduce(State& state, const Event& event) const;

 private:
  std::shared_ptr<const Lookup> lookup_;
};

}  // namespace tarnwick::lookup
