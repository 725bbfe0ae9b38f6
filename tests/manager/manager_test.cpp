// The library's list and its registry mirror: enabling, the three reorderings, removal, closing,
// queries, the coordinator's hooks and the groups.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <stdexcept>

#include "gate.h"
#include "manager_fixtures.h"

namespace tarnwick {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::ManagerHarness;

// Identifiers of the stored rows in the order the store lists them. Going through real() bypasses
// the recording wrapper, so reading here neither adds to calls nor trips a failure set in failing.
// Comparisons with the list order rely on the store listing rows by sort position.
std::vector<std::string> registryOrder(testing::RecordingStore& store) {
  std::vector<std::string> ids;
  for (const auto& record : store.real().registered()) ids.push_back(record.id);
  return ids;
}

// Five dictionaries A…E, each registered under its position.
struct FiveDictionaries : ManagerHarness {
  // Filled in loading order, so ids[0] stays A and ids[4] stays E however the list is rearranged
  // afterwards. Tests name dictionaries by these indexes, not by their current place.
  std::vector<dict::Uuid> ids;
  FiveDictionaries() {
    for (const char* title : {"A", "B", "C", "D", "E"}) {
      ids.push_back(add(title));
      // The row is written straight to the real store under the identifier add() has just
      // returned; without that argument recordFor would make up a random one and the row would
      // belong to no loaded dictionary. The position is taken after the push, so A gets 0 and E
      // gets 4.
      store->real().upsert(testing::recordFor(std::string("/dicts/") + title, static_cast<std::int64_t>(ids.size() - 1),
                                              ids.back()));
    }
    // Setting up may already have recorded writes and raised notices. Both tallies restart here,
    // so a test's expected counts cover its own actions alone.
    store->calls.clear();
    changes = 0;
  }
  // The titles run together in list order. With one letter per title the whole order fits in one
  // string: moving A behind C reads "BCADE".
  std::string joined() const {
    std::string out;
    for (const auto& t : titles()) out += t;
    return out;
  }
};

// The moved dictionary is taken out first and then placed beside the target, wherever the target
// has ended up. For "after a later one", A leaves BCDE, C is found there, and A goes in behind it:
// BCADE.
TEST(DictionaryManagerOrder, MoveRelativeToAnother) {
  struct Case {
    const char* name;
    int moved, target;
    bool after;
    const char* expected;
    bool notifies;
  };
  const Case cases[] = {
      {"after a later one", 0, 2, true, "BCADE", true},
      {"before an earlier one", 3, 1, false, "ADBCE", true},
      {"after its successor swaps", 1, 2, true, "ACBDE", true},
      // Unchanged, but the target was found: positions are written and the hook runs.
      {"before its successor", 1, 2, false, "ABCDE", true},
      {"onto itself", 2, 2, true, "ABCDE", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own library, because moved and target are positions in the untouched
    // ABCDE and the counts start from zero.
    FiveDictionaries lib;
    lib.manager->move(lib.ids[static_cast<std::size_t>(c.moved)], lib.ids[static_cast<std::size_t>(c.target)], c.after);
    EXPECT_EQ(lib.joined(), c.expected);
    EXPECT_EQ(lib.changes, c.notifies ? 1 : 0);
    EXPECT_EQ(lib.store->count("setSortOrders"), c.notifies ? 1u : 0u);
    if (c.notifies) {
      // The registry order is the list order, every position from 0.
      std::vector<std::string> expected;
      for (const auto& d : lib.manager->dictionaries()) expected.push_back(library::upperCaseText(d.id()));
      EXPECT_EQ(registryOrder(*lib.store), expected);
    }
  }
  // A move naming an unknown identifier on either side has to leave no trace. With an unknown
  // target the dictionary may already be out of the list when the search fails, so it must return
  // to its old place, with no write and no notice.
  FiveDictionaries lib;
  lib.manager->move(dict::Uuid::random(), lib.ids[0], true);        // unknown dictionary
  lib.manager->move(lib.ids[0], dict::Uuid::random(), true);        // unknown target: put back
  EXPECT_EQ(lib.joined(), "ABCDE");
  EXPECT_EQ(lib.changes, 0);
  EXPECT_THAT(lib.store->calls, IsEmpty());
}

// The destination counts places in the list before anything is taken out. For {1, 3} to 2, B and D
// leave ACE; one of them stood before place 2, so the pair goes in at 2 - 1 = 1 and the result is
// ABDCE. For {1, 3} to 5 both stood before it, so they go in at 3, giving ACEBD.
TEST(DictionaryManagerOrder, MoveOffsetsLikeAListEditor) {
  struct Case {
    std::set<std::size_t> offsets;
    std::size_t destination;
    const char* expected;
  };
  const Case cases[] = {
      {{1, 3}, 5, "ACEBD"}, {{1, 3}, 0, "BDACE"}, {{1, 3}, 2, "ABDCE"}, {{4}, 0, "EABCD"}, {{0}, 5, "BCDEA"},
      {{2}, 2, "ABCDE"},    {{2}, 3, "ABCDE"},    {{}, 1, "ABCDE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    FiveDictionaries lib;
    lib.manager->move(c.offsets, c.destination);
    EXPECT_EQ(lib.joined(), c.expected);
    // Unlike the move relative to another dictionary, this one compares the result: {2} to 2 and
    // {2} to 3 both put C back where it was, and then neither a write nor a notice may follow.
    const bool changed = std::string(c.expected) != "ABCDE";
    EXPECT_EQ(lib.changes, changed ? 1 : 0);
    EXPECT_EQ(lib.store->count("setSortOrders"), changed ? 1u : 0u);
  }
}

TEST(DictionaryManagerOrder, MoveOffsetsRefusesPositionsOutsideTheList) {
  // With five dictionaries the valid offsets are 0 to 4, while a destination may also be 5, the
  // end of the list; 6 is refused. {0, 9} mixes a good offset with a bad one, so the whole set
  // must be checked before anything moves. SIZE_MAX would wrap to 0 if a bounds check added one to
  // it.
  const std::pair<std::set<std::size_t>, std::size_t> bad[] = {{{5}, 0}, {{0, 9}, 1}, {{1}, 6}, {{SIZE_MAX}, 0}};
  for (const auto& [offsets, destination] : bad) {
    FiveDictionaries lib;
    EXPECT_THROW(lib.manager->move(offsets, destination), std::out_of_range);
    EXPECT_EQ(lib.joined(), "ABCDE");
    EXPECT_EQ(lib.changes, 0);
    EXPECT_THAT(lib.store->calls, IsEmpty());
  }
}

TEST(DictionaryManagerOrder, SetOrderPutsTheGivenFirstAndSkipsUnknownAndRepeated) {
  FiveDictionaries lib;
  // An empty order, an order of unknown identifiers and one that already matches the front of the
  // list all leave the sequence as it is, so the change count must still be 0 afterwards.
  lib.manager->setOrder({});
  lib.manager->setOrder({dict::Uuid::random()});
  lib.manager->setOrder({lib.ids[0], lib.ids[1]});  // already first: no change
  EXPECT_EQ(lib.changes, 0);
  // Read from the left: D is taken, the unknown identifier is skipped, B is taken, and the second
  // D is ignored. A, C and E follow in their previous order, which gives DBACE with nothing lost
  // or doubled.
  lib.manager->setOrder({lib.ids[3], dict::Uuid::random(), lib.ids[1], lib.ids[3]});
  EXPECT_EQ(lib.joined(), "DBACE");
  EXPECT_EQ(lib.manager->dictionaries().size(), 5u);
  EXPECT_EQ(lib.changes, 1);
  EXPECT_EQ(lib.store->count("setSortOrders"), 1u);
}

// find() keeps the dictionaries' places by identifier: after every kind of change it answers each
// loaded dictionary with the list's own element and a gone one with nothing.
TEST(DictionaryManager, FindAnswersEveryDictionaryAfterEachKindOfChange) {
  struct Step {
    const char* name;
    std::function<void(FiveDictionaries& lib)> apply;
  };
  // The steps build on each other in one library, so their order matters. The list goes ABCDEF,
  // BCDEAF, DBCEAF, BEADCF, BEADF, EADFG, then empty, then H alone.
  const Step steps[] = {
      {"added", [](FiveDictionaries& lib) { lib.ids.push_back(lib.add("F")); }},
      {"moved", [](FiveDictionaries& lib) { lib.manager->move(lib.ids[0], lib.ids[4], true); }},
      {"reordered", [](FiveDictionaries& lib) { lib.manager->setOrder({lib.ids[3], lib.ids[1]}); }},
      {"edited like a list", [](FiveDictionaries& lib) { lib.manager->move(std::set<std::size_t>{0, 2}, 5); }},
      {"removed", [](FiveDictionaries& lib) { lib.manager->remove(lib.ids[2]); }},
      {"removed, then one added", [](FiveDictionaries& lib) {
         // One out and one in leaves the list at five dictionaries, as before the step. Remembered
         // places that were refreshed just on a change of size would go stale here without being
         // noticed.
         lib.manager->remove(lib.ids[1]);
         lib.ids.push_back(lib.add("G"));
       }},
      {"all removed", [](FiveDictionaries& lib) { lib.manager->removeAll(); }},
      {"unloaded, then one added", [](FiveDictionaries& lib) {
         lib.manager->unload();
         lib.ids.push_back(lib.add("H"));
       }},
  };
  FiveDictionaries lib;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Asking beforehand lets find() fill whatever it remembers about places. Without this the
    // lookups after the change could start fresh and a stale place would go undetected.
    for (const auto& id : lib.ids) lib.manager->find(id);  // asked before the change
    step.apply(lib);
    std::set<dict::Uuid> loaded;
    for (const auto& dictionary : lib.manager->dictionaries()) {
      loaded.insert(dictionary.id());
      // Addresses are compared, not identifiers: a copy, or a neighbour reached through an old
      // place, would fail here. The loop therefore binds by reference, since a copied loop
      // variable would have a different address.
      EXPECT_EQ(lib.manager->find(dictionary.id()), &dictionary) << dictionary.title();
    }
    // ids also keeps the dictionaries removed in earlier steps, so each of them is asked for again
    // after later changes and must remain unknown.
    for (const auto& id : lib.ids) {
      if (!loaded.contains(id)) {
        EXPECT_EQ(lib.manager->find(id), nullptr);
      }
    }
    EXPECT_EQ(lib.manager->find(dict::Uuid::random()), nullptr);
  }
}

TEST(DictionaryManager, EnableWritesOnlyRealChanges) {
  FiveDictionaries lib;
  lib.manager->setEnabled(true, lib.ids[1]);  // already on
  lib.manager->setEnabled(false, dict::Uuid::random());
  EXPECT_EQ(lib.changes, 0);
  // The one real change: the flag goes to the list and to the stored row, and a single notice
  // follows. The two calls before it, one repeating the current value and one with an unknown
  // identifier, raise none.
  lib.manager->setEnabled(false, lib.ids[1]);
  EXPECT_FALSE(lib.manager->dictionaries()[1].enabled);
  EXPECT_FALSE(lib.store->real().registered()[1].enabled);
  EXPECT_EQ(lib.changes, 1);
  EXPECT_TRUE(lib.manager->hasEnabledSource());
  // B is already off by now, so its turn is a change without effect. After the loop no enabled
  // dictionary is left, which is what turns hasEnabledSource() around.
  for (const auto& id : lib.ids) lib.manager->setEnabled(false, id);
  EXPECT_FALSE(lib.manager->hasEnabledSource());
}

TEST(DictionaryManager, FailingRegistryWritesReachTheCallerAndChangeNothing) {
  FiveDictionaries lib;
  // The group and its members are stored before the failures are switched on, so renaming,
  // deleting and changing members have something that must survive.
  const auto group = lib.manager->createGroup("kept");
  lib.manager->setGroupMembers(group, {lib.ids[0], lib.ids[1]});
  lib.changes = 0;
  // These are names of store calls, not of manager methods. Both forms of move and setOrder share
  // setSortOrders, and creating and renaming a group share upsertGroup, so seven names cover the
  // ten changes below. The wrapper throws before it touches the real store, so the stored rows
  // stay intact.
  lib.store->failing = {"setEnabled", "setSortOrders", "remove", "removeAll", "upsertGroup", "deleteGroup",
                        "setGroupMembers"};
  // Each change the user makes: the reason comes back, memory and registry stay as they were.
  const std::vector<std::pair<std::string, std::function<void()>>> changes{
      {"setEnabled", [&] { lib.manager->setEnabled(false, lib.ids[0]); }},
      {"move", [&] { lib.manager->move(lib.ids[0], lib.ids[4], true); }},
      {"move offsets", [&] { lib.manager->move(std::set<std::size_t>{0}, 5); }},
      {"setOrder", [&] { lib.manager->setOrder({lib.ids[4]}); }},
      {"remove", [&] { lib.manager->remove(lib.ids[1]); }},
      {"removeAll", [&] { lib.manager->removeAll(); }},
      {"createGroup", [&] { lib.manager->createGroup("new"); }},
      {"renameGroup", [&] { lib.manager->renameGroup(group, "renamed"); }},
      {"deleteGroup", [&] { lib.manager->deleteGroup(group); }},
      {"setGroupMembers", [&] { lib.manager->setGroupMembers(group, {lib.ids[2]}); }},
  };
  // The caller must get a base::Error whose text holds both the manager's own sentence and the
  // store's reason. Any other exception type would leave the loop and fail the test.
  for (const auto& [name, change] : changes) {
    try {
      change();
      ADD_FAILURE() << name << " reported success";
    } catch (const base::Error& error) {
      EXPECT_THAT(error.what(), HasSubstr("the dictionary registry could not be saved"));
      EXPECT_THAT(error.what(), HasSubstr("failed on purpose")) << name;
    }
  }
  EXPECT_EQ(lib.joined(), "ABCDE");
  EXPECT_TRUE(lib.manager->dictionaries()[0].enabled);
  // The remove and removeAll attempts must fail before the index side hears of them. If the index
  // were deleted first, a failed registry write would leave a listed dictionary whose index is
  // gone.
  EXPECT_THAT(lib.indexing->deleted, IsEmpty());
  ASSERT_EQ(lib.manager->groups().size(), 1u);
  EXPECT_EQ(lib.manager->groups()[0].name, "kept");
  EXPECT_THAT(lib.manager->groups()[0].memberIDs, ElementsAre(lib.ids[0], lib.ids[1]));
  EXPECT_EQ(lib.store->real().registered().size(), 5u);
  EXPECT_EQ(lib.changes, 0);

  // The index side's switches follow a change made elsewhere: logged, the change stands.
  lib.store->failing = {"setFuzzyEnabled"};
  // Assigning failing replaced the earlier set, so just this call throws in the store. Here the
  // exception must not reach the caller, and the flag in memory must change although the row was
  // not written.
  lib.manager->setFuzzyEnabled(true, lib.ids[2]);
  EXPECT_TRUE(lib.manager->dictionaries()[2].fuzzyEnabled);
}

TEST(DictionaryManager, RemoveTakesTheDictionaryOutOfGroupsAndKeepsOtherPositions) {
  FiveDictionaries lib;
  const auto group = lib.manager->createGroup("g");
  // C is given twice but kept once, so the group holds C and A before the removal and just A after
  // it.
  lib.manager->setGroupMembers(group, {lib.ids[2], lib.ids[0], lib.ids[2]});
  lib.store->calls.clear();
  lib.changes = 0;
  lib.manager->remove(lib.ids[2]);
  EXPECT_EQ(lib.joined(), "ABDE");
  EXPECT_THAT(lib.manager->groups()[0].memberIDs, ElementsAre(lib.ids[0]));
  EXPECT_THAT(lib.indexing->deleted, ElementsAre(lib.ids[2]));
  EXPECT_THAT(lib.store->calls, ElementsAre("remove"));  // no group write: the registry drops the membership
  EXPECT_EQ(lib.changes, 1);
  // The others keep their stored positions (a gap at 2).
  std::vector<std::int64_t> orders;
  for (const auto& r : lib.store->real().registered()) orders.push_back(r.sortOrder);
  EXPECT_THAT(orders, ElementsAre(0, 1, 3, 4));
  // The membership row is gone as well, though "remove" was the one call recorded. The real store
  // drops memberships together with the dictionary, and memory has to follow by itself.
  EXPECT_THAT(lib.store->real().groups()[0].memberIDs, ElementsAre(library::upperCaseText(lib.ids[0])));

  // A registration that never loaded: removed from the registry, no index deletion.
  const auto ghost = dict::Uuid::random();
  lib.store->real().upsert(testing::recordFor("/dicts/ghost", 9, ghost));
  // The change is still announced, bringing the count to 2, while the index deletions stay at the
  // single one for C. The rows go from four to five with the ghost and back to four.
  lib.manager->remove(ghost);
  EXPECT_EQ(lib.indexing->deleted.size(), 1u);
  EXPECT_EQ(lib.store->real().registered().size(), 4u);
  EXPECT_EQ(lib.changes, 2);
}

TEST(DictionaryManager, RemoveAllAndUnloadStartANewGeneration) {
  FiveDictionaries lib;
  const auto group = lib.manager->createGroup("kept");
  lib.manager->setGroupMembers(group, {lib.ids[0]});
  // The value is kept just to be compared: removeAll() and unload() must each make lifetime()
  // answer something different from before.
  const auto before = lib.manager->lifetime();
  lib.manager->removeAll();
  EXPECT_NE(lib.manager->lifetime(), before);
  EXPECT_THAT(lib.manager->dictionaries(), IsEmpty());
  EXPECT_THAT(lib.store->real().registered(), IsEmpty());
  ASSERT_EQ(lib.manager->groups().size(), 1u);  // groups stay, with their members
  EXPECT_THAT(lib.manager->groups()[0].memberIDs, ElementsAre(lib.ids[0]));

  const auto second = lib.manager->lifetime();
  // unload() goes further than removeAll(): the groups leave memory and the store is let go. The
  // manager is not closed by it, so dictionaries can still be added afterwards.
  lib.manager->unload();
  EXPECT_NE(lib.manager->lifetime(), second);
  EXPECT_THAT(lib.manager->groups(), IsEmpty());
  EXPECT_EQ(lib.manager->store(), nullptr);
  EXPECT_FALSE(lib.manager->isClosed());
}

TEST(DictionaryManager, NothingChangesAfterClose) {
  FiveDictionaries lib;
  const auto group = lib.manager->createGroup("g");
  int changesAfterClose = 0;
  // This replaces the harness's own counter. close() must let go of the hook, and the local count
  // shows that none of the calls below still reaches it.
  lib.manager->setOnChange([&] { ++changesAfterClose; });
  lib.manager->close();
  EXPECT_TRUE(lib.indexing->closed);
  EXPECT_FALSE(lib.manager->onChange());
  lib.store->calls.clear();

  // From here each mutator that returns nothing must do nothing quietly: no exception, no store
  // call, no change in memory. attachStore(nullptr) is among them, which is why the store must
  // still be there at the end.
  lib.manager->setEnabled(false, lib.ids[0]);
  lib.manager->move(lib.ids[0], lib.ids[3], true);
  lib.manager->move({0}, 3);
  lib.manager->setOrder({lib.ids[4]});
  lib.manager->remove(lib.ids[1]);
  lib.manager->removeAll();
  lib.manager->unload();
  lib.manager->attachStore(nullptr);
  lib.manager->setIndexingEnabled(true, lib.ids[0]);
  lib.manager->setFuzzyEnabled(true, lib.ids[0]);
  lib.manager->setFullTextEnabled(true, lib.ids[0]);
  lib.manager->replaceSource(lib.ids[0], testing::plainSource("X"), std::nullopt, true);
  lib.manager->renameGroup(group, "h");
  lib.manager->setGroupMembers(group, {lib.ids[0]});
  lib.manager->deleteGroup(group);
  // createGroup() has to return an identifier even now, but no group stands behind it. addLoaded()
  // answers the same situation differently and throws OperationCancelled, so its caller never gets
  // an identifier without a dictionary.
  const auto phantom = lib.manager->createGroup("late");
  EXPECT_THROW(lib.manager->addLoaded(testing::plainSource("late"), std::nullopt, true, std::nullopt),
               base::OperationCancelled);

  EXPECT_EQ(lib.joined(), "ABCDE");
  EXPECT_TRUE(lib.manager->dictionaries()[0].enabled);
  EXPECT_NE(lib.manager->store(), nullptr);
  ASSERT_EQ(lib.manager->groups().size(), 1u);
  EXPECT_EQ(lib.manager->groups()[0].name, "g");
  EXPECT_NE(lib.manager->groups()[0].id, phantom);
  EXPECT_THAT(lib.store->calls, IsEmpty());
  EXPECT_EQ(changesAfterClose, 0);
  // Reads still work.
  EXPECT_EQ(lib.manager->members(group).size(), 0u);
  EXPECT_TRUE(lib.manager->hasEnabledSource());
}

TEST(DictionaryManager, UnavailableRegistrationsMatchWithoutLetterCase) {
  FiveDictionaries lib;
  // Stored in lower case, a loaded dictionary is still recognised.
  auto lower = lib.store->real().registered()[0];
  // The upper-case row goes first, so that A is registered under the lower-case text alone. If
  // both rows stayed, the upper-case one would hide a comparison that minds letter case.
  lib.store->real().remove(lower.id);
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char can hold.
  std::transform(lower.id.begin(), lower.id.end(), lower.id.begin(), [](unsigned char c) { return std::tolower(c); });
  lib.store->real().upsert(lower);
  auto missing = testing::recordFor("/nowhere/missing.dsl", 7);
  auto notAnId = testing::recordFor("/nowhere/other.dsl", 8);
  notAnId.id = "not-an-identifier";
  lib.store->real().upsert(missing);
  lib.store->real().upsert(notAnId);
  const auto unavailable = lib.manager->unavailableRegistrations();
  // Seven rows are stored and five belong to loaded dictionaries, A through its lower-case text.
  // The row whose identifier cannot be parsed is reported too, not dropped, and positions 7 and 8
  // fix the order of the two.
  ASSERT_EQ(unavailable.size(), 2u);
  EXPECT_EQ(unavailable[0].id, missing.id);
  EXPECT_EQ(unavailable[1].id, "not-an-identifier");

  // A registry that cannot be read and a manager without a store both give an empty list instead
  // of an exception.
  lib.store->failing = {"registered"};
  EXPECT_THAT(lib.manager->unavailableRegistrations(), IsEmpty());
  ManagerHarness noStore(false);
  EXPECT_THAT(noStore.manager->unavailableRegistrations(), IsEmpty());
}

TEST(DictionaryManager, LookUpsRunOnThePoolOverTheEnabledDictionariesInOrder) {
  ManagerHarness lib;
  const auto a = lib.add("A", {"tree", "trek"});
  const auto b = lib.add("B", {"tree"});
  const auto c = lib.add("C", {"tree", "treat"});
  lib.manager->setEnabled(false, b);

  // The optional tells "not answered yet" from "answered with nothing". Waiting for a non-empty
  // vector would hang on a lookup that finds no article.
  std::optional<std::vector<dict::DictionaryEntry>> entries;
  lib.manager->lookupExact("tree", [&](auto found) { entries = std::move(found); });
  lib.runUntil([&] { return entries.has_value(); });
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ(entries->at(0).sourceTitle, "A");
  // PlainSource builds its entries with a title and no identifier, so the identifier seen here
  // must be added on the way from the source to the caller.
  EXPECT_EQ(entries->at(0).sourceID, a);  // each entry names its dictionary, for its companions
  EXPECT_EQ(entries->at(1).sourceID, c);

  std::optional<std::vector<std::string>> words;
  lib.manager->prefixMatching("tre", 10, [&](auto found) { words = std::move(found); });
  lib.runUntil([&] { return words.has_value(); });
  // A and C both offer "tree", yet it may come once: the matcher demands exactly three elements.
  // The order is left open.
  EXPECT_THAT(*words, ::testing::UnorderedElementsAre("tree", "trek", "treat"));

  // The aggregator holds the enabled dictionaries in list order, so with B off, C stands at index
  // 1.
  const auto aggregator = lib.manager->enabledAggregator();
  ASSERT_EQ(aggregator.pinned().size(), 2u);
  EXPECT_EQ(aggregator.pinned()[1].id, c);

  // Nothing enabled: answered at once, no job.
  for (const auto& id : {a, c}) lib.manager->setEnabled(false, id);
  bool answered = false;
  // No executor run stands between this call and the check of answered, so the callback must be
  // called before lookupExact returns.
  lib.manager->lookupExact("tree", [&](auto found) {
    answered = true;
    EXPECT_THAT(found, IsEmpty());
  });
  EXPECT_TRUE(answered);
}

TEST(DictionaryManager, CompanionsBelongToTheDictionaryNotItsTitle) {
  ManagerHarness lib;
  library::DictionaryCompanions first;
  first.css = "body { color: red }";
  library::DictionaryCompanions second;
  second.css = "body { color: blue }";
  // Three dictionaries share one title. If companions were looked up by title, the second would
  // overwrite the first one's CSS and the third would pick up CSS it was never given.
  const auto a = lib.manager->addLoaded(testing::plainSource("Same title"), first, true, std::nullopt);
  const auto b = lib.manager->addLoaded(testing::plainSource("Same title"), second, true, std::nullopt);
  const auto c = lib.manager->addLoaded(testing::plainSource("Same title"), std::nullopt, true, std::nullopt);
  EXPECT_EQ(lib.manager->companions(a)->css, first.css);
  EXPECT_EQ(lib.manager->companions(b)->css, second.css);
  EXPECT_FALSE(lib.manager->companions(c).has_value());
  EXPECT_FALSE(lib.manager->companions(dict::Uuid::random()).has_value());
}

TEST(DictionaryManagerHooks, SwitchSettersAlwaysWriteAndNotify) {
  FiveDictionaries lib;
  using Setter = void (manager::DictionaryManager::*)(bool, const dict::Uuid&);
  // Each row ties together one switch: the store call's name, the manager's setter, the flag on
  // the loaded dictionary and the stored column. A new switch of this kind needs one more row. The
  // last field differs in spelling between the two types, fullTextEnabled and fulltextEnabled.
  struct Case {
    const char* call;
    Setter setter;
    bool library::ManagedDictionary::*field;
    bool library::RegisteredDictionaryRecord::*column;
  };
  const Case cases[] = {
      {"setIndexingEnabled", &manager::DictionaryManager::setIndexingEnabled, &library::ManagedDictionary::indexingEnabled,
       &library::RegisteredDictionaryRecord::indexingEnabled},
      {"setFuzzyEnabled", &manager::DictionaryManager::setFuzzyEnabled, &library::ManagedDictionary::fuzzyEnabled,
       &library::RegisteredDictionaryRecord::fuzzyEnabled},
      {"setFullTextEnabled", &manager::DictionaryManager::setFullTextEnabled, &library::ManagedDictionary::fullTextEnabled,
       &library::RegisteredDictionaryRecord::fulltextEnabled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    // One library serves all three switches, so the tallies are reset for each; otherwise the
    // second switch would start with two notices already counted.
    lib.store->calls.clear();
    lib.changes = 0;
    ((*lib.manager).*c.setter)(true, lib.ids[3]);
    ((*lib.manager).*c.setter)(true, lib.ids[3]);  // the same value again still writes and notifies
    EXPECT_TRUE(lib.manager->dictionaries()[3].*c.field);
    EXPECT_TRUE(lib.store->real().registered()[3].*c.column);
    EXPECT_EQ(lib.store->count(c.call), 2u);
    EXPECT_EQ(lib.changes, 2);
    // An identifier the registry holds but the library has not loaded: nothing.
    const auto ghost = dict::Uuid::random();
    lib.store->real().upsert(testing::recordFor("/dicts/ghost", 9, ghost));
    ((*lib.manager).*c.setter)(true, ghost);
    // The count staying at 2 shows that the setter looks for the dictionary in the list before it
    // writes: a stored row alone is not enough. The ghost is then taken out so that the next
    // switch starts with five rows.
    EXPECT_EQ(lib.store->count(c.call), 2u);
    lib.store->real().remove(library::upperCaseText(ghost));
  }
}

TEST(DictionaryManagerHooks, ReplaceSourceKeepsPlaceAndSwitches) {
  FiveDictionaries lib;
  // Two switches are moved off their defaults first. If the replacement built a fresh entry
  // instead of carrying the old one over, enabled would return to true and fuzzyEnabled to false.
  lib.manager->setEnabled(false, lib.ids[2]);
  lib.manager->setFuzzyEnabled(true, lib.ids[2]);
  lib.changes = 0;
  library::DictionaryCompanions companions;
  companions.css = "p {}";
  auto indexed = std::make_shared<testing::PlainSource>("C from its index", std::vector<std::string>{"w"}, true);
  // The last argument becomes indexingEnabled, in memory and in the stored row. The title and the
  // companions come from the new source and the new argument, while the identifier and the place
  // stay.
  lib.manager->replaceSource(lib.ids[2], indexed, companions, true);
  const auto& replaced = lib.manager->dictionaries()[2];
  EXPECT_EQ(replaced.id(), lib.ids[2]);
  EXPECT_EQ(replaced.title(), "C from its index");
  EXPECT_TRUE(replaced.indexingEnabled);
  EXPECT_FALSE(replaced.enabled);
  EXPECT_TRUE(replaced.fuzzyEnabled);
  EXPECT_FALSE(replaced.fullTextEnabled);
  EXPECT_TRUE(replaced.bodyEnabled);
  EXPECT_EQ(replaced.companions()->css, "p {}");
  EXPECT_TRUE(lib.store->real().registered()[2].indexingEnabled);
  EXPECT_EQ(lib.changes, 1);

  // Passing no companions clears the earlier ones; they are not kept from the previous source. The
  // entry is fetched from the list again here instead of through the reference taken before this
  // call.
  lib.manager->replaceSource(lib.ids[2], testing::plainSource("C again"), std::nullopt, false);
  EXPECT_FALSE(lib.manager->dictionaries()[2].companions().has_value());
  EXPECT_FALSE(lib.store->real().registered()[2].indexingEnabled);
}

// ---- groups ----

TEST(DictionaryGroups, CreateRenameDeleteAndSortOrders) {
  FiveDictionaries lib;
  const auto first = lib.manager->createGroup("  first  ");
  EXPECT_EQ(lib.manager->groups()[0].sortOrder, 0);
  EXPECT_EQ(lib.manager->groups()[0].name, "  first  ");  // neither trimmed nor checked
  // Written behind the manager's back, so memory knows nothing of it until loadGroups() reads the
  // store again. It leaves a gap, with positions 0 and 5 in use.
  lib.store->real().upsertGroup({"8A3F1E52-8D0B-4A4C-9E62-1C7D5C1B2A10", "five", 5});
  lib.manager->loadGroups();
  const auto third = lib.manager->createGroup("first");  // names may repeat
  // A new group gets the highest position plus one, 5 + 1 = 6. Taking the number of groups instead
  // would give 2 and place it before "five".
  EXPECT_EQ(lib.manager->groups().back().sortOrder, 6);
  lib.manager->deleteGroup(first);
  const auto next = lib.manager->createGroup("next");
  EXPECT_EQ(next, lib.manager->groups().back().id);
  EXPECT_EQ(lib.manager->groups().back().sortOrder, 7);  // deleting did not renumber

  lib.changes = 0;
  lib.store->calls.clear();
  lib.manager->renameGroup(third, "first");  // same name
  lib.manager->renameGroup(dict::Uuid::random(), "x");
  lib.manager->deleteGroup(dict::Uuid::random());
  EXPECT_EQ(lib.changes, 0);
  EXPECT_THAT(lib.store->calls, IsEmpty());
  lib.manager->renameGroup(third, "renamed");
  EXPECT_EQ(lib.changes, 1);
  const auto stored = lib.store->real().groups();
  ASSERT_EQ(stored.size(), 3u);
  // Three groups remain, at positions 5, 6 and 7, so index 1 is the one at 6 that was just
  // renamed.
  EXPECT_EQ(stored[1].group.name, "renamed");
}

TEST(DictionaryGroups, MembersAreWrittenWithoutRepeatsSoMemoryEqualsTheRegistry) {
  FiveDictionaries lib;
  const auto group = lib.manager->createGroup("g");
  const auto notLoaded = dict::Uuid::random();
  // The first appearance of each member decides its place: D, B, D, unknown, B becomes D, B,
  // unknown. A member that is not loaded is kept, so the group does not lose a dictionary that is
  // merely absent at the moment.
  lib.manager->setGroupMembers(group, {lib.ids[3], lib.ids[1], lib.ids[3], notLoaded, lib.ids[1]});
  EXPECT_THAT(lib.manager->groups()[0].memberIDs, ElementsAre(lib.ids[3], lib.ids[1], notLoaded));
  std::vector<std::string> stored;
  for (const auto& id : lib.manager->groups()[0].memberIDs) stored.push_back(library::upperCaseText(id));
  EXPECT_EQ(lib.store->real().groups()[0].memberIDs, stored);
  // Resolving skips members that are not loaded and keeps the group's order.
  const auto members = lib.manager->members(group);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].title(), "D");
  EXPECT_EQ(members[1].title(), "B");
  EXPECT_THAT(lib.manager->members(dict::Uuid::random()), IsEmpty());

  // The same list again still writes and notifies.
  lib.changes = 0;
  lib.manager->setGroupMembers(group, lib.manager->groups()[0].memberIDs);
  EXPECT_EQ(lib.changes, 1);

  lib.manager->addToGroup(lib.ids[3], group);  // already a member
  EXPECT_EQ(lib.changes, 1);
  // From D, B, unknown: A is appended, then D is taken out, leaving B, unknown, A. Those two calls
  // raise the count from 1 to 3; adding an existing member and removing a non-member add nothing,
  // unlike setGroupMembers, which writes even an equal list.
  lib.manager->addToGroup(lib.ids[0], group);
  lib.manager->removeFromGroup(lib.ids[3], group);
  lib.manager->removeFromGroup(lib.ids[4], group);  // not a member
  EXPECT_THAT(lib.manager->groups()[0].memberIDs, ElementsAre(lib.ids[1], notLoaded, lib.ids[0]));
  EXPECT_EQ(lib.changes, 3);
}

// ---- a batch of changes (a backup's import) ----

// The error text of a failure.
std::string describe(const std::exception_ptr& error) {
  try {
    // rethrow_exception has undefined behaviour on a null pointer, so a caller must first make
    // sure there is an error.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(DictionaryManagerChanges, TenThousandGroupsAreOneRegistryWriteWhileTheUiRuns) {
  FiveDictionaries lib;
  const auto english = lib.manager->createGroup("English");
  lib.manager->setGroupMembers(english, {lib.ids[0]});
  lib.store->calls.clear();
  lib.changes = 0;
  library::LibraryChanges changes;
  changes.enabled = {{lib.ids[1], true}, {lib.ids[1], false}, {lib.ids[2], true}};  // the last of B's wins; C is on
  // Just the front is given: E and D come first and A, B, C keep their order behind them, giving
  // EDABC.
  changes.order = {lib.ids[4], lib.ids[3]};
  changes.groups.push_back({english, "English", {lib.ids[2], lib.ids[2], lib.ids[1]}});
  // Without an identifier an entry makes a new group. "English" already holds position 0, so these
  // take 1 to 10,000 and the list ends with 10,001 groups.
  for (int i = 0; i < 10'000; ++i) changes.groups.push_back({std::nullopt, "G" + std::to_string(i), {lib.ids[i % 5]}});

  tarnwick::testing::Gate gate;
  // Atomic because the pool's thread sets it while this thread reads it in runUntil.
  std::atomic<bool> writing{false};
  // The store calls this on the pool's thread just before the real write, which keeps the batch
  // half done for as long as the gate is shut. A default stop token has no stop state, so no stop
  // request can end the wait.
  lib.store->duringApplyChanges = [&] {
    writing = true;
    gate.wait(std::stop_token());
  };
  // Two levels of empty: no value means the callback has not come, and a null pointer inside means
  // it came and reported success.
  std::optional<std::exception_ptr> done;
  lib.manager->applyChanges(changes, [&](std::exception_ptr e) { done = e; });
  lib.runUntil([&] { return writing.load(); });
  // The write is held on the pool: the UI executor runs other work meanwhile, and the library in
  // memory waits for the registry.
  bool ran = false;
  lib.executor.post([&] { ran = true; });
  lib.runUntil([&] { return ran; });
  EXPECT_FALSE(done.has_value());
  EXPECT_EQ(lib.manager->groups().size(), 1u);
  EXPECT_EQ(lib.joined(), "ABCDE");
  gate.open();
  lib.runUntil([&] { return done.has_value(); });
  EXPECT_EQ(*done, nullptr);
  // The store wrapper appends to calls on the pool's thread without a lock, so it is read here,
  // after the completion has arrived, and not while the write is held.
  EXPECT_THAT(lib.store->calls, ElementsAre("applyChanges")) << "one registry write for everything";
  EXPECT_EQ(lib.changes, 1) << "one change notice";

  EXPECT_EQ(lib.joined(), "EDABC");
  // In EDABC index 3 is B, whose last entry in the batch switched it off.
  EXPECT_FALSE(lib.manager->dictionaries()[3].enabled);
  ASSERT_EQ(lib.manager->groups().size(), 10'001u);
  EXPECT_THAT(lib.manager->groups()[0].memberIDs, ElementsAre(lib.ids[2], lib.ids[1]));
  EXPECT_EQ(lib.manager->groups().back().sortOrder, 10'000);
  // Memory equals the registry.
  const auto stored = lib.store->real().groups();
  ASSERT_EQ(stored.size(), lib.manager->groups().size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const auto& group = lib.manager->groups()[i];
    std::vector<std::string> members;
    for (const auto& id : group.memberIDs) members.push_back(library::upperCaseText(id));
    // ASSERT stops at the first difference instead of reporting up to ten thousand. The extra
    // parentheses keep the macro from splitting the braced value at its commas.
    ASSERT_EQ(stored[i], (library::DictionaryGroupListing{{library::upperCaseText(group.id), group.name, group.sortOrder}, members}))
        << i;
  }
  std::vector<std::string> order;
  for (const auto& d : lib.manager->dictionaries()) order.push_back(library::upperCaseText(d.id()));
  EXPECT_EQ(registryOrder(*lib.store), order);
  EXPECT_FALSE(lib.store->real().registered()[3].enabled);
}

TEST(DictionaryManagerChanges, AWriteThatFailsPartWayChangesNothingAndAClosedManagerIsCancelled) {
  FiveDictionaries lib;
  // A group the registry no longer holds fails the batch after its new group and switch were written.
  const auto gone = lib.manager->createGroup("gone");
  // Deleted straight in the store, so the manager still lists the group and accepts it in the
  // batch; the mismatch comes to light during the write.
  lib.store->real().deleteGroup(library::upperCaseText(gone));
  // Taken after that deletion, so equality with these copies later means that the new group and
  // B's switch, written before the failure, were rolled back.
  const auto groups = lib.store->real().groups();
  const auto registered = lib.store->real().registered();
  lib.changes = 0;
  library::LibraryChanges changes;
  changes.enabled = {{lib.ids[1], false}};
  changes.groups = {{std::nullopt, "New", {lib.ids[0]}}, {gone, "gone", {lib.ids[0]}}};
  std::optional<std::exception_ptr> done;
  lib.manager->applyChanges(changes, [&](std::exception_ptr e) { done = e; });
  lib.runUntil([&] { return done.has_value(); });
  ASSERT_NE(*done, nullptr);
  EXPECT_THAT(describe(*done), HasSubstr("the dictionary registry could not be saved"));
  EXPECT_EQ(lib.store->real().groups(), groups);
  EXPECT_EQ(lib.store->real().registered(), registered);
  EXPECT_EQ(lib.manager->groups().size(), 1u);
  EXPECT_TRUE(lib.manager->dictionaries()[1].enabled);
  EXPECT_EQ(lib.changes, 0);

  lib.manager->close();
  // Cleared so that the error of the first batch cannot pass for the answer of the second. The
  // executor is not run again, so a closed manager must call back before applyChanges returns.
  done.reset();
  lib.manager->applyChanges(changes, [&](std::exception_ptr e) { done = e; });
  ASSERT_TRUE(done.has_value());
  EXPECT_THROW(std::rethrow_exception(*done), base::OperationCancelled);
}

TEST(DictionaryGroups, LoadingDropsWhatIsNoIdentifier) {
  ManagerHarness lib;
  auto& store = lib.store->real();
  const auto member = dict::Uuid::random();
  store.upsertGroup({"not-a-uuid", "odd", 1});
  store.upsertGroup({library::upperCaseText(dict::Uuid::random()), "fine", 0});
  // A bad group identifier and bad member identifiers are treated differently: the group "odd" is
  // still loaded, while the two unreadable members are dropped and just the real one remains.
  store.setGroupMembers("not-a-uuid", {library::upperCaseText(member), "garbage", "ALSO-GARBAGE"});
  lib.manager->loadGroups();
  ASSERT_EQ(lib.manager->groups().size(), 2u);
  // "odd" was stored first but has position 1, so the group with position 0 comes before it.
  EXPECT_EQ(lib.manager->groups()[0].name, "fine");
  EXPECT_EQ(lib.manager->groups()[1].name, "odd");
  EXPECT_THAT(lib.manager->groups()[1].memberIDs, ElementsAre(member));
  EXPECT_EQ(lib.changes, 0);

  // A failed read empties the list instead of leaving the two groups from the previous load, and
  // the exception is not passed on.
  lib.store->failing = {"groups"};
  lib.manager->loadGroups();
  EXPECT_THAT(lib.manager->groups(), IsEmpty());
  ManagerHarness noStore(false);
  noStore.manager->loadGroups();
  EXPECT_THAT(noStore.manager->groups(), IsEmpty());
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

TEST(DictionaryManager, RegistrationWithAnIdentifierThatIsNoUuidCanBeRemoved) {
  FiveDictionaries lib;
  auto notAnId = testing::recordFor("/nowhere/other.dsl", 8);
  notAnId.id = "not-an-identifier";
  lib.store->real().upsert(notAnId);
  ASSERT_EQ(lib.manager->unavailableRegistrations().size(), 1u);
  // The registration is addressed by its stored text. remove() takes a Uuid, and no Uuid could
  // name this row.
  lib.manager->removeRegistration("not-an-identifier");
  EXPECT_TRUE(lib.manager->unavailableRegistrations().empty());
  EXPECT_EQ(lib.manager->dictionaries().size(), 5u);
  EXPECT_TRUE(lib.indexing->deleted.empty()) << "no index file of an unloaded registration is touched";
  // A loaded dictionary's record removes the dictionary as remove() does.
  lib.manager->removeRegistration(library::upperCaseText(lib.ids[0]));
  EXPECT_EQ(lib.joined(), "BCDE");
}

// Reordering the loaded members keeps the members that are not loaded in their places.
TEST(DictionaryGroups, ReorderingLoadedMembersKeepsUnloadedOnes) {
  const auto a = dict::Uuid::random(), b = dict::Uuid::random(), c = dict::Uuid::random();
  const auto gone1 = dict::Uuid::random(), gone2 = dict::Uuid::random();
  // The loaded members stand at 0, 2 and 3; those places are filled with c, a, b in turn, while
  // gone1 stays at 1 and gone2 at 4.
  EXPECT_EQ(manager::reorderedMembers({a, gone1, b, c, gone2}, {c, a, b}),
            (std::vector<dict::Uuid>{c, gone1, a, b, gone2}));
  // a is not yet a member, so there is no place for it to take over and it is appended behind the
  // others.
  EXPECT_EQ(manager::reorderedMembers({gone1}, {a}), (std::vector<dict::Uuid>{gone1, a}));

  FiveDictionaries lib;
  const auto group = lib.manager->createGroup("G");
  const auto missing = dict::Uuid::random();
  lib.manager->setGroupMembers(group, {lib.ids[0], missing, lib.ids[1], lib.ids[2]});
  // The same rule through the manager: places 0, 2 and 3 receive C, A and B, and the member that
  // is not loaded stays at 1.
  lib.manager->reorderLoadedMembers(group, {lib.ids[2], lib.ids[0], lib.ids[1]});
  EXPECT_EQ(lib.manager->groups()[0].memberIDs, (std::vector<dict::Uuid>{lib.ids[2], missing, lib.ids[0], lib.ids[1]}));
}

}  // namespace
}  // namespace tarnwick
