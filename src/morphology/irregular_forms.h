// The irregular English forms: inflected form -> its base forms (lower-case ASCII).
// Built once on first use (thread-safe static initialisation), read-only afterwards.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwick::morphology {

const std::unordered_map<std::string_view, std::vector<std::string_view>>& irregularForms();

}  // namespace tarnwick::morphology
