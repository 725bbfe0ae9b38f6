// A Huffman code transmitted as (symbol index, code length) pairs, built into a binary tree and
// used to decode one symbol index at a time.
//
// Each leaf goes to the leftmost free place at its depth, in the order the pairs are stored; with
// pairs in ascending length order that is the canonical Huffman code. A table of n symbols (n >= 2)
// holds n - 1 inner nodes; one that does not fit in them, or a length outside 1 ... 64, makes
// read() fail and leaves the table empty.
//
// Threading: read() once, while the dictionary opens; afterwards decode() is const and may run
// from many threads at once, each with its own stream.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/lsd/lsd_bit_stream.h"

namespace tarnwick::lsd {

class LSDLenTable {
 public:
  // A child above 0 is a node index plus one; below 0 a leaf holding symbol s as -1 - s; 0 free.
  struct Node {
    std::int32_t left = 0;
    std::int32_t right = 0;
    std::int32_t parent = -1;
  };

  // Replaces the table with the one at the stream's position: a 32-bit count, an 8-bit length
  // width, then count pairs (index as wide as the count's bit length, length). Failures set the
  // stream's failed flag.
  void read(LSDBitStream& stream);

  // The next symbol index; 0 and failure on an incomplete code, an empty table or a failed
  // stream.
  std::int64_t decode(LSDBitStream& stream) const;

  // Inner nodes; the root is the last.
  const std::vector<Node>& nodes() const noexcept { return nodes_; }

 private:
  bool place(std::int32_t symbol, int length);
  void refreshFreeDepth(std::int32_t node);

  std::vector<Node> nodes_;
  // Per node, the depth (1 = the node's own children) of the shallowest free child slot below
  // it, or 255 when there is none. It lets place() walk straight to the leftmost usable slot instead of
  // searching full subtrees again for every leaf.
  std::vector<std::uint8_t> freeDepth_;
  std::int32_t nextNodePosition_ = 0;
};

}  // namespace tarnwick::lsd
