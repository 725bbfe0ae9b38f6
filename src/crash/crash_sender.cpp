#include "crash/crash_sender.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tarnwick::crash {
namespace {

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

int progress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::stop_token*>(data)->stop_requested() ? 1 : 0;
}

}  // namespace

void HostCrashSender::send(const HostPendingCrash& crash, const HostCrashDestination& destination, std::stop_token stop) {
  initialiseCurlOnce();
  const HostCrashRequest request = destination.request(crash);
  const bool loopback = destination.isLoopbackReceiver();
  if (!loopback && request.url.rfind("https://", 0) != 0) {
    throw HostCrashSendError(HostCrashSendError::Kind::transport, CURLE_UNSUPPORTED_PROTOCOL, "crash reports go over https only");
  }
  if (stop.stop_requested()) throw HostCrashSendError(HostCrashSendError::Kind::cancelled, 0, "crash report send cancelled");

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
  if (!handle) throw HostCrashSendError(HostCrashSendError::Kind::transport, CURLE_FAILED_INIT, "no transfer handle");
  CURL* curl = handle.get();
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
  headers = curl_slist_append(headers, "Expect:");  // one request, no 100-continue round
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, &curl_slist_free_all);

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, loopback ? "http" : "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(request.timeoutSeconds));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (loopback) curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stop);

  const CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    throw HostCrashSendError(HostCrashSendError::Kind::cancelled, code, "crash report send cancelled");
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // An answer that arrived but was not one libcurl accepts (a status below 200) is a bad answer.
  if (code != CURLE_OK && status == 0) {
    throw HostCrashSendError(HostCrashSendError::Kind::transport, code, curl_easy_strerror(code));
  }
  if (status < 200 || status > 299) {
    throw HostCrashSendError(HostCrashSendError::Kind::badResponse, status, "the crash-report service answered " + std::to_string(status));
  }
}

}  // namespace tarnwick::crash
