/*
 * Rebuilds a binary code tree from pairs of symbol and code length, then decodes symbols by
 * walking it one bit at a time. In a node, child 0 is a free slot, a positive value is the index
 * of an inner node plus 1, and a negative value is a leaf holding -1 - symbol. The root is the
 * last element of nodes_. read() gives each pair to place(), which uses freeDepth_ to find a slot
 * and refreshFreeDepth() to keep it current; decode() needs nodes_ alone.
 */
#include "formats/lsd/lsd_len_table.h"

#include <algorithm>

#include "formats/lsd/lsd_tools.h"

namespace tarnwick::lsd {

namespace {

constexpr std::uint8_t kNoFreeSlot = 255;
constexpr int kMaxCodeLength = 64;

}  // namespace

void LSDLenTable::read(LSDBitStream& stream) {
  nodes_.clear();
  freeDepth_.clear();
  nextNodePosition_ = 0;
  const auto count = stream.read(32);
  const auto lenBits = static_cast<int>(stream.read(8));
  const int idxBits = std::max(1, bitLength(count));
  if (stream.failed() || lenBits == 0 || lenBits > 32) {
    stream.fail();
    return;
  }
  if (count > kMaxTableEntries) {
    stream.fail();
    return;
  }
  // Checked before nodes_ is sized by count. With count 5 and lenBits 4, idxBits is 3 and a pair
  // takes 7 bits, so 35 bits must be left.
  if (stream.bitsLeft() / static_cast<std::uint64_t>(lenBits + idxBits) < count) {
    stream.failRanOut();
    return;
  }
  if (count == 0) return;
  if (count == 1) {
    stream.read(idxBits);
    stream.read(lenBits);
    // Both children are the leaf for symbol 0, so a lone symbol still costs one bit, whichever it
    // is.
    nodes_.push_back(Node{-1, -1, -1});
    return;
  }
  nodes_.assign(static_cast<std::size_t>(count - 1), Node{});
  freeDepth_.assign(nodes_.size(), 1);
  // Order matters, as codes follow from it: symbols 0, 1, 2 with lengths 1, 2, 2 get 0, 10 and 11.
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto symbol = stream.read(idxBits);
    const auto length = stream.read(lenBits);
    if (stream.failed() || symbol >= count || length < 1 || length > kMaxCodeLength ||
        !place(static_cast<std::int32_t>(symbol), static_cast<int>(length))) {
      stream.fail();
      nodes_.clear();
      freeDepth_.clear();
      return;
    }
  }
  freeDepth_.clear();
  freeDepth_.shrink_to_fit();
}

// Puts leaf `symbol` at depth `length` in the leftmost free slot that a depth-first walk (left
// before right) reaches: a free slot at that depth, or a shallower free slot extended by new
// inner nodes. The walk follows freeDepth_, so it never enters a subtree without such a slot.
bool LSDLenTable::place(std::int32_t symbol, int length) {
  const auto slotDepth = [this](std::int32_t child) -> int {
    if (child == 0) return 1;
    if (child < 0) return kNoFreeSlot;
    const int below = freeDepth_[static_cast<std::size_t>(child - 1)];
    return below == kNoFreeSlot ? kNoFreeSlot : below + 1;
  };
  auto node = static_cast<std::int32_t>(nodes_.size() - 1);
  int remaining = length;
  while (true) {
    Node& n = nodes_[static_cast<std::size_t>(node)];
    if (remaining == 1) {
      if (n.left == 0) {
        n.left = -1 - symbol;
      } else if (n.right == 0) {
        n.right = -1 - symbol;
      } else {
        return false;
      }
      refreshFreeDepth(node);
      return true;
    }
    std::int32_t* slot = nullptr;
    if (slotDepth(n.left) <= remaining) {
      slot = &n.left;
    } else if (slotDepth(n.right) <= remaining) {
      slot = &n.right;
    } else {
      return false;
    }
    if (*slot == 0) {
      // The last index is the root, so new nodes stop one short of it.
      if (nextNodePosition_ >= static_cast<std::int32_t>(nodes_.size()) - 1) return false;
      const std::int32_t fresh = nextNodePosition_++;
      nodes_[static_cast<std::size_t>(fresh)] = Node{0, 0, node};
      freeDepth_[static_cast<std::size_t>(fresh)] = 1;
      *slot = fresh + 1;
    }
    node = *slot - 1;
    --remaining;
  }
}

// Recomputes freeDepth_ from `node` up to the root (at most 64 levels).
void LSDLenTable::refreshFreeDepth(std::int32_t node) {
  const auto slotDepth = [this](std::int32_t child) -> int {
    if (child == 0) return 1;
    if (child < 0) return kNoFreeSlot;
    const int below = freeDepth_[static_cast<std::size_t>(child - 1)];
    return below == kNoFreeSlot ? kNoFreeSlot : below + 1;
  };
  while (node >= 0) {
    const Node& n = nodes_[static_cast<std::size_t>(node)];
    const auto depth = static_cast<std::uint8_t>(std::min(slotDepth(n.left), slotDepth(n.right)));
    freeDepth_[static_cast<std::size_t>(node)] = depth;
    node = n.parent;
  }
}

// An empty table or a free slot gives a == 0, which ends the loop and fails the stream.
std::int64_t LSDLenTable::decode(LSDBitStream& stream) const {
  const auto count = static_cast<std::int64_t>(nodes_.size());
  std::int64_t a = count;
  while (!stream.failed() && a != 0 && a <= count) {
    const auto bit = stream.readBit();
    if (stream.failed()) break;
    const Node& n = nodes_[static_cast<std::size_t>(a - 1)];
    a = bit == 1 ? n.right : n.left;
    if (a < 0) return -1 - a;
  }
  stream.fail();
  return 0;
}

}  // namespace tarnwick::lsd
