// ASCII-only case folding for markup names, schemes and attribute values (locale-free).
#pragma once

namespace tarnwick::article {

inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace tarnwick::article
