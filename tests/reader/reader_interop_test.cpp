/*
 * Checks a holder of the latest selection actions: setting a list replaces the old one whole and
 * tells the observers, and a lookup through a null pointer gives an empty list.
 */
#include "reader/reader_interop.h"

#include <gtest/gtest.h>

namespace tarnwick::reader {
namespace {

TEST(ReaderInterop, KeepsTheLatestListAndTellsItsObservers) {
  ReaderInterop interop;
  EXPECT_TRUE(interop.selectionActions().empty());
  EXPECT_TRUE(selectionActionsOf(nullptr).empty());

  std::vector<std::size_t> seen;
  auto subscription = interop.observe([&](const ReaderInterop::Actions& actions) { seen.push_back(actions.size()); });
  std::string chosen;
  interop.setSelectionActions({
      {"look-up", "Look Up", std::nullopt, [&](const std::string& text) { chosen = "look up " + text; }},
      {"look-up", "Look Up Again", std::string("magnifyingglass"), [&](const std::string& text) { chosen = text; }},
  });
  const auto& actions = selectionActionsOf(&interop);
  ASSERT_EQ(actions.size(), 2u) << "equal ids both stay";
  EXPECT_EQ(actions[0].systemImage, std::nullopt);
  EXPECT_EQ(actions[1].systemImage, "magnifyingglass");
  // The prefix shows which handler ran: the second would store the bare "Wort".
  actions[0].handler("Wort");
  EXPECT_EQ(chosen, "look up Wort");

  interop.setSelectionActions({});
  subscription.cancel();
  interop.setSelectionActions({{"x", "X", std::nullopt, [](const std::string&) {}}});
  // The first 0 comes from subscribing while the list is empty, 2 from the first set and the last
  // 0 from clearing; the list set after cancel adds no entry.
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 2, 0}));
}

}  // namespace
}  // namespace tarnwick::reader
