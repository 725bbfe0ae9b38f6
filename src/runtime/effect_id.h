// EffectID: the identifier under which running effect tasks are registered and cancelled, and
// ScopedEffectID, an identifier fenced inside a scope.
//
// An EffectID wraps any copyable, equality-comparable, std::hash-able value (an enumeration
// case of a machine's own identifier type, an integer, a text, a Uuid, a ScopedEffectID). Two
// identifiers are equal when they wrap values of the same type that compare equal; values of
// different types are never equal (the integer 1 and the text "1" differ). Character arrays and
// pointers are stored as std::string. Immutable; shared freely between threads.
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>

namespace tarnwick::runtime {

class EffectID;

template <class T>
using EffectIDStorage =
    std::conditional_t<std::is_convertible_v<const std::decay_t<T>&, std::string_view>, std::string, std::decay_t<T>>;

class EffectID {
 public:
  template <class T>
    requires(!std::same_as<std::decay_t<T>, EffectID>)
  explicit EffectID(T&& value)
      : value_(std::make_shared<const Model<EffectIDStorage<T>>>(EffectIDStorage<T>(std::forward<T>(value)))) {}

  friend bool operator==(const EffectID& a, const EffectID& b) {
    return a.value_ == b.value_ || (a.value_->type() == b.value_->type() && a.value_->equals(*b.value_));
  }
  std::size_t hash() const { return value_->hash(); }

  // The wrapped value when it has type T, else null.
  template <class T>
  const T* get() const {
    if (value_->type() != std::type_index(typeid(T))) return nullptr;
    return static_cast<const T*>(value_->address());
  }

  // True when this identifier wraps a ScopedEffectID whose chain of scopes contains `scope`.
  // A plain identifier belongs to no scope, not even to one equal to itself.
  bool belongsTo(const EffectID& scope) const;

 private:
  struct Concept {
    virtual ~Concept() = default;
    virtual std::type_index type() const = 0;
    virtual bool equals(const Concept& other) const = 0;  // REQUIRES: same type()
    virtual std::size_t hash() const = 0;
    virtual const void* address() const = 0;
  };
  template <class V>
  struct Model final : Concept {
    explicit Model(V v) : value(std::move(v)) {}
    std::type_index type() const override { return typeid(V); }
    bool equals(const Concept& other) const override {
      return value == static_cast<const Model&>(other).value;
    }
    std::size_t hash() const override { return std::hash<V>{}(value); }
    const void* address() const override { return &value; }
    V value;
  };

  std::shared_ptr<const Concept> value_;
};

struct ScopedEffectID {
  EffectID scope;
  EffectID inner;  // itself possibly scoped

  friend bool operator==(const ScopedEffectID&, const ScopedEffectID&) = default;
};

}  // namespace tarnwick::runtime

template <>
struct std::hash<tarnwick::runtime::EffectID> {
  std::size_t operator()(const tarnwick::runtime::EffectID& id) const noexcept { return id.hash(); }
};

template <>
struct std::hash<tarnwick::runtime::ScopedEffectID> {
  std::size_t operator()(const tarnwick::runtime::ScopedEffectID& id) const noexcept {
    std::size_t seed = id.scope.hash();
    return seed ^ (id.inner.hash() + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
  }
};
