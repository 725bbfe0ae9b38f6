/*
 * Opens libcurl at run time and fills a table of function pointers, which callers use in place of
 * the linked functions. openCurl does the loading, the symbol look-ups and the global set-up in
 * that order, and curlLibrary keeps its one result. Callers read `failure` before they use a
 * pointer.
 */
#include "net/curl_library.h"

#include <dlfcn.h>

#include "base/library_symbol.h"

namespace tarnwick::net {

namespace {

template <class F>
void resolveCurl(void* library, const char* name, F& function, std::string& failure) {
  base::resolveLibrarySymbol(library, "libcurl", name, function, failure);
}

CurlLibrary openCurl() {
  // The soname of libcurl's ABI, unchanged since 2006.
  constexpr const char* kSoname = "libcurl.so.4";
  CurlLibrary c;
  void* library = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);  // kept for the process's life
  if (library == nullptr) {
    // dlerror clears its message when read, so it is called once and the result kept.
    const char* why = dlerror();
    c.failure = std::string("the network library ") + kSoname + " could not be loaded" +
                (why ? std::string(": ") + why : std::string());
    return c;
  }
  decltype(&curl_global_init) globalInit = nullptr;
  resolveCurl(library, "curl_global_init", globalInit, c.failure);
  resolveCurl(library, "curl_easy_init", c.easy_init, c.failure);
  resolveCurl(library, "curl_easy_cleanup", c.easy_cleanup, c.failure);
  resolveCurl(library, "curl_easy_setopt", c.easy_setopt, c.failure);
  resolveCurl(library, "curl_easy_perform", c.easy_perform, c.failure);
  resolveCurl(library, "curl_easy_getinfo", c.easy_getinfo, c.failure);
  resolveCurl(library, "curl_easy_strerror", c.easy_strerror, c.failure);
  resolveCurl(library, "curl_slist_append", c.slist_append, c.failure);
  resolveCurl(library, "curl_slist_free_all", c.slist_free_all, c.failure);
  resolveCurl(library, "curl_url", c.url, c.failure);
  resolveCurl(library, "curl_url_cleanup", c.url_cleanup, c.failure);
  resolveCurl(library, "curl_url_set", c.url_set, c.failure);
  resolveCurl(library, "curl_url_get", c.url_get, c.failure);
  resolveCurl(library, "curl_free", c.free, c.failure);
  // The empty check comes first: globalInit is called only when no look-up has reported a failure.
  if (c.failure.empty() && globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) c.failure = "libcurl could not be set up";
  // A fresh object drops the pointers already found, so a partly filled table never leaves this
  // function.
  if (!c.failure.empty()) return CurlLibrary{.failure = c.failure};
  return c;
}

}  // namespace

const CurlLibrary& curlLibrary() {
  // A failed opening is kept too; it is not tried again in this process.
  static const CurlLibrary library = openCurl();
  return library;
}

}  // namespace tarnwick::net
