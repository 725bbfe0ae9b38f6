/*
 * Copies a libplist node tree into PlistValue objects and answers key look-ups on the copy.
 * parsePropertyList picks the binary or XML parser, owns the root node for the length of the call
 * and lets convert fill the C++ tree recursively. The typed look-ups all go through find and
 * return pointers into the tree, so these last only as long as the tree does.
 */
#include "formats/apple/apple_plist.h"

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

namespace tarnwick::apple {
namespace {

// plist_free on the root releases the whole tree, so only the root may have this owner; the child
// nodes convert visits are borrowed.
struct PlistFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

// Fills `out` (an `other` value) from `node`, in place.
void convert(plist_t node, int depth, PlistValue& out) {
  // The root has depth 0, so a value at depth 64 is still copied and one at depth 65 stays
  // `other`.
  if (node == nullptr || depth > kMaxPlistDepth) return;
  switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      out.value().emplace<std::string>(text == nullptr ? std::string_view() : std::string_view(text, length));
      return;
    }
    case PLIST_UINT: {
      std::uint64_t value = 0;
      plist_get_uint_val(node, &value);
      out.value().emplace<std::int64_t>(
          static_cast<std::int64_t>(value));  // two's complement for signed values
      return;
    }
    case PLIST_ARRAY: {
      auto& array = out.value().emplace<PlistValue::Array>();
      const std::uint32_t size = plist_array_get_size(node);
      // Sized before the loop, so the references handed to the recursive calls are not invalidated
      // by growth.
      array.resize(size);
      for (std::uint32_t i = 0; i < size; ++i) convert(plist_array_get_item(node, i), depth + 1, array[i]);
      return;
    }
    case PLIST_DICT: {
      auto& dict = out.value().emplace<PlistValue::Dict>();
      plist_dict_iter iter = nullptr;
      plist_dict_new_iter(node, &iter);
      if (iter == nullptr) return;
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        // The key is a copy the caller must free, while the value still belongs to the dictionary
        // node. A null value marks the end.
        plist_dict_next_item(node, iter, &key, &value);
        if (value == nullptr) {
          std::free(key);
          break;
        }
        dict.emplace_back(key == nullptr ? std::string() : std::string(key), PlistValue());
        std::free(key);
        convert(value, depth + 1, dict.back().second);
      }
      std::free(iter);
      return;
    }
    default:
      return;
  }
}

}  // namespace

const PlistValue* PlistValue::find(std::string_view key) const noexcept {
  const Dict* entries = dict();
  if (entries == nullptr) return nullptr;
  for (const auto& [name, value] : *entries) {
    if (name == key) return &value;
  }
  return nullptr;
}

const std::string* PlistValue::textFor(std::string_view key) const noexcept {
  const PlistValue* v = find(key);
  return v == nullptr ? nullptr : v->text();
}

const std::int64_t* PlistValue::integerFor(std::string_view key) const noexcept {
  const PlistValue* v = find(key);
  return v == nullptr ? nullptr : v->integer();
}

const PlistValue::Array* PlistValue::arrayFor(std::string_view key) const noexcept {
  const PlistValue* v = find(key);
  return v == nullptr ? nullptr : v->array();
}

const PlistValue::Dict* PlistValue::dictFor(std::string_view key) const noexcept {
  const PlistValue* v = find(key);
  return v == nullptr ? nullptr : v->dict();
}

std::optional<PlistValue> parsePropertyList(codec::ByteView bytes) {
  // libplist takes a 32-bit length; without this check a buffer of 4 GiB plus 10 bytes would be
  // parsed as 10 bytes.
  if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  const char* data = reinterpret_cast<const char*>(bytes.data());
  const auto length = static_cast<std::uint32_t>(bytes.size());
  plist_t root = nullptr;
  if (plist_is_binary(data, length)) {
    plist_from_bin(data, length, &root);
  } else {
    plist_from_xml(data, length, &root);
  }
  if (root == nullptr) return std::nullopt;
  std::unique_ptr<void, PlistFree> owner(root);
  PlistValue tree;
  convert(root, 0, tree);
  return tree;
}

}  // namespace tarnwick::apple
