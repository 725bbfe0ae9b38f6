/*
 * Posts one report and signals failure by throwing HostCrashSendError; a normal return means a
 * status from 200 to 299. send() checks the stop token, builds the request once and picks the
 * route by the endpoint: libcurl directly for the loopback receiver, the program's HttpsClient for
 * the rest. Both routes use the same connect and idle limits, watch the stop token while they run,
 * and sort failures into the same three kinds.
 */
#include "crash/crash_sender.h"

#include <chrono>
#include <memory>
#include <mutex>

#include "net/curl_library.h"
#include "net/https_client.h"

namespace tarnwick::crash {
namespace {

// libcurl takes a return value other than the full byte count as a write error, so claiming
// everything is how the body is dropped. Without a write function libcurl would print the body to
// standard output.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// A non-zero result makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, which is how a
// stop request reaches a running transfer.
int progress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::stop_token*>(data)->stop_requested() ? 1 : 0;
}

// The loopback test receiver speaks plain http, which the program's https client refuses by
// design; this one POST to http://127.0.0.1 is the only request made outside it.
void postToLoopbackReceiver(const HostCrashRequest& request, std::stop_token stop) {
  const net::CurlLibrary& api = net::curlLibrary();
  // The failure text has to be checked before a function of the table is called.
  if (!api.failure.empty()) throw HostCrashSendError(HostCrashSendError::Kind::transport, CURLE_FAILED_INIT, api.failure);
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(api.easy_init(), api.easy_cleanup);
  if (!handle) throw HostCrashSendError(HostCrashSendError::Kind::transport, CURLE_FAILED_INIT, "no transfer handle");
  CURL* curl = handle.get();
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) headers = api.slist_append(headers, (name + ": " + value).c_str());
  // A header name with nothing after the colon tells libcurl to leave out a header it would add by
  // itself.
  headers = api.slist_append(headers, "Expect:");  // one request, no 100-continue round
  // libcurl keeps only a pointer to the list, so it has to live until the transfer ends; the
  // unique_ptr also frees it when an error is thrown.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, api.slist_free_all);

  api.easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  api.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  // A redirect comes back as its own 3xx status and fails the range test below.
  api.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  api.easy_setopt(curl, CURLOPT_POST, 1L);
  // The body is not copied, so `request` must stay alive and unchanged until easy_perform()
  // returns. The explicit size lets a body with zero bytes go out whole.
  api.easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  api.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  api.easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.get());
  api.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  api.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  api.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 10L);
  api.easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(request.timeoutSeconds));
  // Keeps libcurl from using signals for its time-outs, which would be unsafe on a worker thread.
  api.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Keeps a proxy set in the environment from being used for the loopback address.
  api.easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1");
  api.easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
  // Progress calls are off by default; without this line progress() would not run and a stop
  // request would go unnoticed.
  api.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  api.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &progress);
  api.easy_setopt(curl, CURLOPT_XFERINFODATA, &stop);

  const CURLcode code = api.easy_perform(curl);
  // Tested first because an aborted transfer is also an error code and would otherwise be reported
  // as a transport failure.
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    throw HostCrashSendError(HostCrashSendError::Kind::cancelled, code, "crash report send cancelled");
  }
  long status = 0;
  api.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // An answer that arrived but was not one libcurl accepts (a status below 200) is a bad answer.
  if (code != CURLE_OK && status == 0) {
    throw HostCrashSendError(HostCrashSendError::Kind::transport, code, api.easy_strerror(code));
  }
  if (status < 200 || status > 299) {
    throw HostCrashSendError(HostCrashSendError::Kind::badResponse, status, "the receiver answered " + std::to_string(status));
  }
}

// A configured destination: one POST through the program's https client, no redirect followed,
// the answer's body never read.
void postOverHttps(const HostCrashRequest& request, std::stop_token stop, const net::HttpsClient::Trust& trust) {
  net::Request post;
  post.url = request.url;
  post.method = "POST";
  for (const auto& [name, value] : request.headers) post.headers.push_back({name, value});
  post.body = request.body;
  post.connectTimeout = std::chrono::seconds(10);
  post.lowSpeedBytes = 1;
  post.lowSpeedTime = std::chrono::seconds(10);
  post.totalTimeout = std::chrono::seconds(request.timeoutSeconds);
  post.maxBodyBytes = 64 * 1024;
  post.stop = stop;
  long status = 0;
  // If no response head arrives and nothing is thrown, `status` stays 0 and the range test below
  // reports a bad response.
  post.onHead = [&status](const net::ResponseHead& head) {
    status = head.status;
    return false;  // the status is all a send needs
  };
  try {
    net::HttpsClient(trust).perform(post);
  } catch (const net::NetError& error) {
    // Each NetError other than a cancellation counts as a transport failure; a refused status is
    // handled after the try block.
    const auto kind = error.kind() == net::NetError::Kind::cancelled ? HostCrashSendError::Kind::cancelled
                                                                     : HostCrashSendError::Kind::transport;
    throw HostCrashSendError(kind, static_cast<long>(error.kind()), error.what());
  }
  if (status < 200 || status > 299) {
    throw HostCrashSendError(HostCrashSendError::Kind::badResponse, status,
                             "the crash-report service answered " + std::to_string(status));
  }
}

}  // namespace

void HostCrashSender::send(const HostPendingCrash& crash, const HostCrashDestination& destination, std::stop_token stop,
                           const net::HttpsClient::Trust& trust) {
  // A send that is already cancelled ends here, before the envelope is built or a connection
  // opened.
  if (stop.stop_requested()) throw HostCrashSendError(HostCrashSendError::Kind::cancelled, 0, "crash report send cancelled");
  const HostCrashRequest request = destination.request(crash);
  // The endpoint text itself is checked again, so a destination filled in by hand with another
  // http address does not take the plain-http route.
  if (destination.isLoopbackReceiver()) {
    postToLoopbackReceiver(request, std::move(stop));
  } else {
    postOverHttps(request, std::move(stop), trust);
  }
}

}  // namespace tarnwick::crash
