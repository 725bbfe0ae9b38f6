// Loadable<Value, Error>: state that is loaded asynchronously — idle, loading, loaded with a
// value, or failed with an error. An immutable value type.
//
// The error is kept as the loader produced it: by default the exception itself
// (std::exception_ptr, as an effect's onError receives it), or a machine's own error type. The
// text shown for it is chosen where it is shown (describeError in job_errors.h gives a
// diagnostic text for an exception). Two failures are equal when their errors are; for
// std::exception_ptr that means the same exception object, so a new failure always counts as
// a change. A large Value is held as std::shared_ptr<const T> (see runtime.h).
#pragma once

#include <exception>
#include <optional>
#include <utility>
#include <variant>

namespace tarnwick::runtime {

template <class Value, class Error = std::exception_ptr>
class Loadable {
 public:
  static Loadable idle() { return Loadable(Idle{}); }
  static Loadable loading() { return Loadable(Loading{}); }
  static Loadable loaded(Value value) { return Loadable(Loaded{std::move(value)}); }
  static Loadable failed(Error error) { return Loadable(Failed{std::move(error)}); }

  Loadable() : Loadable(Idle{}) {}

  bool isIdle() const { return std::holds_alternative<Idle>(state_); }
  bool isLoading() const { return std::holds_alternative<Loading>(state_); }
  bool isLoaded() const { return std::holds_alternative<Loaded>(state_); }
  bool isFailed() const { return std::holds_alternative<Failed>(state_); }

  std::optional<Value> value() const {
    if (const auto* loaded = std::get_if<Loaded>(&state_)) return loaded->value;
    return std::nullopt;
  }
  std::optional<Error> error() const {
    if (const auto* failed = std::get_if<Failed>(&state_)) return failed->error;
    return std::nullopt;
  }

  friend bool operator==(const Loadable&, const Loadable&) = default;

 private:
  struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
  };
  struct Loading {
    friend bool operator==(const Loading&, const Loading&) = default;
  };
  struct Loaded {
    Value value;
    friend bool operator==(const Loaded&, const Loaded&) = default;
  };
  struct Failed {
    Error error;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  using State = std::variant<Idle, Loading, Loaded, Failed>;
  explicit Loadable(State state) : state_(std::move(state)) {}

  State state_;
};

}  // namespace tarnwick::runtime
