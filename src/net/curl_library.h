// libcurl, opened at its first use instead of linked. Loading and relocating it and the libraries
// it needs costs every start of the program about ten milliseconds, and most starts transfer
// nothing. It is the system's shared library, found by its soname, so its security updates reach
// this program as before; its process-wide set-up (curl_global_init) runs once, when it is
// opened. Every function the program calls is here; `failure` says why the library could not be
// used (then every pointer is null).
#pragma once

#include <curl/curl.h>

#include <string>

namespace tarnwick::net {

struct CurlLibrary {
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  decltype(&curl_url) url = nullptr;
  decltype(&curl_url_cleanup) url_cleanup = nullptr;
  decltype(&curl_url_set) url_set = nullptr;
  decltype(&curl_url_get) url_get = nullptr;
  decltype(&curl_free) free = nullptr;
  std::string failure;  // empty when the library is ready
};

// The library, opened and set up at the first call (thread-safe); the same object afterwards.
const CurlLibrary& curlLibrary();

}  // namespace tarnwick::net
