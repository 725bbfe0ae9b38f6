/*
 * Feeds LSDLenTable stored tables built bit by bit and checks which code each symbol gets, which
 * tables are refused and whether the tree matches a slower reference builder. tableBytes turns
 * pairs into bytes, read builds the tree from a bit stream, and decodeBits or collectCodes turns
 * the tree back into codes. Failure is reported by the stream's failed flag, so the stream has to
 * be checked after a read before the table is used.
 */
#include "formats/lsd/lsd_len_table.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lsd_writer.h"

namespace tarnwick::lsd {
namespace {

using Pairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;  // (symbol index, code length)

// A table as stored: count, length width, then the pairs in the given order.
std::vector<std::uint8_t> tableBytes(const Pairs& pairs, std::uint64_t count, int lenBits = 8) {
  // The count is passed apart from the pairs, so a test can declare more symbols than it writes.
  testing::lsd::BitWriter w;
  w.put(count, 32);
  w.put(static_cast<std::uint64_t>(lenBits), 8);
  // The index width comes from the count itself, not from the largest index: a count of 2 gives 2
  // bits although the indexes 0 and 1 would fit in one. A count of 0 still gives 1 bit.
  const int idxBits = std::max(1, static_cast<int>(std::bit_width(count)));
  for (const auto& [symbol, length] : pairs) {
    w.put(symbol, idxBits);
    w.put(length, lenBits);
  }
  w.put(0, 32);
  return w.bytes();
}

// Decodes one symbol from a bit string such as "10"; -1 when the decode fails, -2 when it does
// not consume exactly the string.
std::int64_t decodeBits(const LSDLenTable& table, const std::string& code) {
  testing::lsd::BitWriter w;
  for (char c : code) w.put(c == '1' ? 1 : 0, 1);
  w.alignToByte();
  const auto bytes = w.bytes();
  LSDBitStream s(bytes);
  const auto symbol = table.decode(s);
  if (s.failed()) return -1;
  // The bits left show how long the matched code was. For "10" the padded stream has 8 bits and 6
  // must remain; if the table matched "1" alone, 7 would remain and the result would be -2.
  return s.bitsLeft() == bytes.size() * 8 - code.size() ? symbol : -2;
}

TEST(LSDLenTableTest, PlacesLeavesLeftmostInStoredOrder) {
  struct Case {
    const char* name;
    Pairs pairs;
    std::map<std::string, std::int64_t> codes;
  };
  // Each leaf takes the leftmost free slot at its depth, in stored order rather than by length. In
  // "deep then shallow", symbol 0 takes 000, symbol 1 finds the left half begun and takes 1,
  // symbol 2 takes 001, and symbol 3 gets the remaining 01.
  const Case cases[] = {
      {"ascending lengths", {{0, 1}, {1, 2}, {2, 2}}, {{"0", 0}, {"10", 1}, {"11", 2}}},
      {"four of length 2", {{0, 2}, {1, 2}, {2, 2}, {3, 2}}, {{"00", 0}, {"01", 1}, {"10", 2}, {"11", 3}}},
      {"indexes out of order", {{2, 1}, {0, 2}, {1, 2}}, {{"0", 2}, {"10", 0}, {"11", 1}}},
      {"longer first", {{0, 2}, {1, 2}, {2, 1}}, {{"00", 0}, {"01", 1}, {"1", 2}}},
      {"deep then shallow", {{0, 3}, {1, 1}, {2, 3}, {3, 2}}, {{"000", 0}, {"1", 1}, {"001", 2}, {"01", 3}}},
  };
  for (const auto& c : cases) {
    const auto bytes = tableBytes(c.pairs, c.pairs.size());
    LSDBitStream s(bytes);
    LSDLenTable table;
    table.read(s);
    ASSERT_FALSE(s.failed()) << c.name;
    for (const auto& [code, symbol] : c.codes) EXPECT_EQ(decodeBits(table, code), symbol) << c.name << " " << code;
  }
}

TEST(LSDLenTableTest, TinyTables) {
  {
    const auto bytes = tableBytes({}, 0);
    LSDBitStream s(bytes);
    LSDLenTable table;
    table.read(s);
    EXPECT_FALSE(s.failed());
    EXPECT_EQ(decodeBits(table, "0"), -1);
  }
  {
    // The stored length 5 plays no part when there is one symbol: either bit value decodes to
    // symbol 0 and exactly one bit is consumed, otherwise decodeBits would give -2.
    const auto bytes = tableBytes({{0, 5}}, 1);
    LSDBitStream s(bytes);
    LSDLenTable table;
    table.read(s);
    EXPECT_FALSE(s.failed());
    EXPECT_EQ(decodeBits(table, "0"), 0);
    EXPECT_EQ(decodeBits(table, "1"), 0);
  }
}

TEST(LSDLenTableTest, RefusesImpossibleTables) {
  struct Case {
    const char* name;
    Pairs pairs;
    std::uint64_t count;
    int lenBits;
    bool truncate;
  };
  // A root has two slots, so a third symbol of length 1 has nowhere to go. Lengths 1, 3, 3 need
  // inner nodes at three depths, but three symbols come with two inner nodes.
  const Case cases[] = {
      {"three symbols of length 1", {{0, 1}, {1, 1}, {2, 1}}, 3, 8, false},
      {"length 0", {{0, 0}, {1, 1}}, 2, 8, false},
      {"length 65", {{0, 65}, {1, 1}}, 2, 8, false},
      {"symbol index not below the count", {{0, 1}, {2, 1}}, 3, 8, false},
      {"length width 0", {{0, 1}, {1, 1}}, 2, 0, false},
      {"length width 33", {{0, 1}, {1, 1}}, 2, 33, false},
      {"count over the cap", {}, 11'184'811, 8, false},
      {"more pairs than bits", {{0, 1}, {1, 1}}, 1000, 8, true},
      {"too deep for the inner nodes", {{0, 1}, {1, 3}, {2, 3}}, 3, 8, false},
      // n leaves fill exactly n - 1 inner nodes: a code with a free slot cannot be stored.
      {"incomplete code", {{0, 1}, {1, 2}}, 2, 8, false},
  };
  for (const auto& c : cases) {
    // Pairs for the impossible widths 0 and 33 are written with 8 bits, then byte 4, the width
    // byte right after the 32-bit count, is overwritten with the bad value.
    auto bytes = tableBytes(c.pairs, c.count, c.lenBits == 0 || c.lenBits == 33 ? 8 : c.lenBits);
    if (c.lenBits != 8) bytes[4] = static_cast<std::uint8_t>(c.lenBits);
    // Removes the four bytes of trailing zeros. The two pairs take 36 bits and 40 bits are left
    // after the width byte, far too few for 1000 pairs of 18 bits.
    if (c.truncate) bytes.resize(bytes.size() - 4);
    LSDBitStream s(bytes);
    LSDLenTable table;
    table.read(s);
    EXPECT_TRUE(s.failed()) << c.name;
    EXPECT_TRUE(table.nodes().empty()) << c.name;
  }
}

// The tree as a depth-first walk that tries the left child first and hands out inner nodes as it
// goes, searching from the root for every leaf. It is the slow way to place leaves; the table must
// build exactly the same codes and refuse exactly the same tables.
struct WalkTree {
  // A link of 0 is a free slot, a positive link k leads to inner node k - 1, and a negative link
  // is a leaf holding symbol -1 - link, so symbol 2 is stored as -3.
  std::vector<LSDLenTable::Node> nodes;
  int next = 0;
  bool handOut(int node, bool left) {
    // The last element is the root and is in use from the start, so one node fewer than the vector
    // holds can be handed out.
    if (next >= static_cast<int>(nodes.size()) - 1) return false;
    nodes[static_cast<std::size_t>(next)] = {0, 0, node};
    (left ? nodes[static_cast<std::size_t>(node)].left : nodes[static_cast<std::size_t>(node)].right) = next + 1;
    ++next;
    return true;
  }
  bool place(int s, int node, int len) {
    auto n = [&]() -> LSDLenTable::Node& { return nodes[static_cast<std::size_t>(node)]; };
    if (len == 1) {
      if (n().left == 0) return n().left = -1 - s, true;
      if (n().right == 0) return n().right = -1 - s, true;
      return false;
    }
    if (n().left == 0 && !handOut(node, true)) return false;
    // A full left subtree is no failure: the search falls through to the right side. A leaf on the
    // left has a negative link and is skipped the same way.
    if (n().left > 0 && place(s, n().left - 1, len - 1)) return true;
    if (n().right == 0 && !handOut(node, false)) return false;
    if (n().right <= 0) return false;
    return place(s, n().right - 1, len - 1);
  }
};

void collectCodes(const std::vector<LSDLenTable::Node>& nodes, std::int32_t a, const std::string& path,
                  std::map<std::int32_t, std::string>& out) {
  // Free slots yield no entry, so a gap in one tree shows up as a missing symbol when the two maps
  // are compared.
  if (a < 0) {
    out[-1 - a] = path;
  } else if (a > 0) {
    const auto& n = nodes[static_cast<std::size_t>(a - 1)];
    collectCodes(nodes, n.left, path + "0", out);
    collectCodes(nodes, n.right, path + "1", out);
  }
}

TEST(LSDLenTableTest, BuildsTheSameTreeAsTheDepthFirstWalk) {
  // The fixed seed makes a failing round repeatable. Rounds use 2 to 8 symbols with lengths 1 to
  // 5, which gives both accepted and refused tables.
  std::mt19937 random(20261214);
  int accepted = 0;
  for (int round = 0; round < 50'000; ++round) {
    const int count = 2 + static_cast<int>(random() % 7);
    Pairs pairs;
    for (int i = 0; i < count; ++i) pairs.emplace_back(i, 1 + random() % 5);
    const auto bytes = tableBytes(pairs, static_cast<std::uint64_t>(count));
    LSDBitStream s(bytes);
    LSDLenTable table;
    table.read(s);

    WalkTree walk;
    // With n - 1 nodes an accepted walk is complete: k linked nodes have 2k slots, k - 1 of them
    // lead to nodes, and the other k + 1 can hold leaves, so n leaves need all n - 1.
    walk.nodes.assign(static_cast<std::size_t>(count - 1), {0, 0, -1});
    bool walkAccepts = true;
    for (const auto& [symbol, length] : pairs) {
      if (!walk.place(static_cast<int>(symbol), count - 2, static_cast<int>(length))) {
        walkAccepts = false;
        break;
      }
    }
    ASSERT_EQ(!s.failed(), walkAccepts) << "round " << round;
    if (!walkAccepts) continue;
    ++accepted;
    std::map<std::int32_t, std::string> fast;
    std::map<std::int32_t, std::string> slow;
    // Links count from 1, so passing the vector's size starts the walk at its last element, the
    // root.
    collectCodes(table.nodes(), static_cast<std::int32_t>(table.nodes().size()), "", fast);
    collectCodes(walk.nodes, static_cast<std::int32_t>(walk.nodes.size()), "", slow);
    ASSERT_EQ(fast, slow) << "round " << round;
  }
  EXPECT_GT(accepted, 100);
}

TEST(LSDLenTableTest, LargeTablesBuildInLinearTime) {
  // 65,536 symbols of length 16: the walk from the root for every leaf would take seconds.
  const std::uint64_t count = 65'536;
  Pairs pairs;
  for (std::uint64_t i = 0; i < count; ++i) pairs.emplace_back(i, 16);
  const auto bytes = tableBytes(pairs, count);
  LSDBitStream s(bytes);
  LSDLenTable table;
  table.read(s);
  ASSERT_FALSE(s.failed());
  EXPECT_EQ(decodeBits(table, "0000000000000000"), 0);
  // In a full table of equal lengths the code is the symbol number in binary: 1000000000000001 is
  // 32,768 + 1.
  EXPECT_EQ(decodeBits(table, "1000000000000001"), 32'769);
  EXPECT_EQ(decodeBits(table, "1111111111111111"), 65'535);
}

}  // namespace
}  // namespace tarnwick::lsd
