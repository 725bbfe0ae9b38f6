// The stored form of a posting list (the headword ids sharing one trigram or one phonetic
// code): the ids sorted ascending, each written as its difference from the one before (the
// first from 0) in unsigned LEB128 — seven bits per byte, least significant group first, bit 7
// set on every byte but a value's last. No header, no count: the blob's end ends the list.
//
// Blobs come back from files, so decode() takes any bytes: a value cut off at the end is
// dropped, a fifth byte contributes only its low four bits (an over-long value's further bytes
// are consumed and ignored), and the running sum wraps modulo 2^32. It never reads past the
// blob, never allocates more than one id per byte, and never throws.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tarnwick::library::PostingList {

// Any order, repeats kept (a repeat is a difference of 0). The caller's list is not changed.
std::vector<std::uint8_t> encode(std::span<const std::uint32_t> ids);

// The ids in stored (ascending) order.
std::vector<std::uint32_t> decode(std::span<const std::uint8_t> bytes);

}  // namespace tarnwick::library::PostingList
