// Functions of a system library opened at its first use (dlopen) instead of linked: each pointer
// is looked up by name; the first one missing is written to `failure` ("libcurl has no
// curl_easy_init"), which stays empty while every lookup succeeds.
#pragma once

#include <dlfcn.h>

#include <string>
#include <string_view>

namespace tarnwick::base {

template <class Function>
void resolveLibrarySymbol(void* library, std::string_view libraryName, const char* name, Function& function,
                          std::string& failure) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  if (function == nullptr && failure.empty()) failure = std::string(libraryName) + " has no " + name;
}

}  // namespace tarnwick::base
