// Loadable<Value>: state that is loaded asynchronously — idle, loading, loaded with a value,
// or failed with a message. An immutable value type.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tarnwick::runtime {

template <class Value>
class Loadable {
 public:
  static Loadable idle() { return Loadable(Idle{}); }
  static Loadable loading() { return Loadable(Loading{}); }
  static Loadable loaded(Value value) { return Loadable(Loaded{std::move(value)}); }
  static Loadable failed(std::string message) { return Loadable(Failed{std::move(message)}); }

  Loadable() : Loadable(Idle{}) {}

  bool isIdle() const { return std::holds_alternative<Idle>(state_); }
  bool isLoading() const { return std::holds_alternative<Loading>(state_); }
  std::optional<Value> value() const {
    if (const auto* loaded = std::get_if<Loaded>(&state_)) return loaded->value;
    return std::nullopt;
  }
  std::optional<std::string> errorMessage() const {
    if (const auto* failed = std::get_if<Failed>(&state_)) return failed->message;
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
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  using State = std::variant<Idle, Loading, Loaded, Failed>;
  explicit Loadable(State state) : state_(std::move(state)) {}

  State state_;
};

}  // namespace tarnwick::runtime
