// Overloaded: one visitor made of several lambdas, for std::visit over a variant.
//   std::visit(base::Overloaded{[](const A&) {...}, [](const B&) {...}}, value);
#pragma once

namespace tarnwick::base {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace tarnwick::base
