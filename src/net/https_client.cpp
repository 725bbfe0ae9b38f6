/*
 * Runs a request as a chain of single libcurl transfers, one for each hop, and checks every
 * address before it is contacted. For each hop perform sets up a new handle and a Transfer; during
 * easy_perform libcurl calls onHeaderLine, onBodyData and onProgress, which note in that Transfer
 * why they stopped. Exceptions must not pass through libcurl's C code, so the callbacks store them
 * and perform rethrows them afterwards. A redirect is decided after its transfer has ended:
 * perform either loops with the new address or returns the 3xx answer. fetch is perform with a
 * sink that collects the body.
 */
#include "net/https_client.h"

#include "net/curl_library.h"

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <memory>
#include <mutex>

namespace tarnwick::net {
namespace {

// Several kinds share a category: a TLS failure, a time-out and a cut-off body all become
// `unreadable`, and only NetError::kind() still tells them apart.
base::ErrorCategory categoryOf(NetError::Kind kind) {
  switch (kind) {
    case NetError::Kind::cancelled: return base::ErrorCategory::cancelled;
    case NetError::Kind::tooLarge: return base::ErrorCategory::tooLarge;
    case NetError::Kind::invalidAddress: return base::ErrorCategory::notFound;
    default: return base::ErrorCategory::unreadable;
  }
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The parameter is unsigned char because std::tolower is undefined for negative values, which
  // bytes above 127 would be where char is signed.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // Header lines arrive with their CR LF, so the end is trimmed of those too; a bare "\r\n"
  // becomes empty, which is how onHeaderLine finds the end of a head.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// SIGPIPE, once: transfers run with CURLOPT_NOSIGNAL (several threads at once), so a peer that
// closes mid-write must not kill the process; it is ignored unless the program has set a
// handler of its own. libcurl itself is opened and set up at the first transfer.
void initialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      signal(SIGPIPE, SIG_IGN);
    }
  });
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curlLibrary().easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curlLibrary().slist_free_all(list); }
};

// Other 3xx statuses, such as 304, count as ordinary answers and reach onHead and onBody directly.
bool isRedirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// The state of one transfer (one answer), shared with libcurl's callbacks.
struct Transfer {
  const Request* request = nullptr;
  CURL* handle = nullptr;
  ResponseHead head;
  bool headDone = false;       // the head of a final (not 1xx) answer is complete
  bool discardBody = false;    // a redirect's body, or the caller declined the head
  bool stoppedAtHead = false;  // onHead returned false
  bool cancelled = false;
  bool tooLarge = false;
  // Body bytes of a non-redirect answer; never above maxBodyBytes, which the subtraction in
  // onBodyData relies on.
  std::uint64_t delivered = 0;
  std::uint64_t discarded = 0;
  // Holds an exception from onHead or onProgress as well as one from onBody.
  std::exception_ptr sinkError;
};

// libcurl calls this once for each header line, which is not null-terminated. Returning n
// continues; returning 0 makes easy_perform end with CURLE_WRITE_ERROR, so the reason is set in
// the Transfer before each such return.
size_t onHeaderLine(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  try {
    if (line.starts_with("HTTP/")) {  // a new answer begins (after a 1xx, or the first)
      t.head.headers.clear();
      t.head.contentLength.reset();
      t.headDone = false;
      return n;
    }
    if (trim(line).empty()) {  // the end of a head
      long status = 0;
      curlLibrary().easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
      if (status >= 100 && status < 200) return n;  // an interim answer; the real one follows
      t.head.status = status;
      char* effective = nullptr;
      curlLibrary().easy_getinfo(t.handle, CURLINFO_EFFECTIVE_URL, &effective);
      t.head.url = effective ? effective : "";
      t.headDone = true;
      // This comes before the redirect check, so a redirect that announces a body over the cap
      // fails instead of being followed.
      if (t.head.contentLength && *t.head.contentLength > t.request->maxBodyBytes) {
        t.tooLarge = true;
        return 0;
      }
      if (isRedirect(status)) {
        t.discardBody = true;  // decided after the transfer: followed, or reported without body
        return n;
      }
      if (t.request->onHead && !t.request->onHead(t.head)) {
        t.stoppedAtHead = true;
        return 0;
      }
      return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    Header header{std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))};
    if (lower(header.name) == "content-length") {
      std::uint64_t length = 0;
      const auto& v = header.value;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), length);
      // The whole value must be digits that fit 64 bits. "12" sets the length to 12, while "12,
      // 12" or "-5" leaves it as it was, and the body is then bounded by onBodyData alone.
      if (ec == std::errc() && end == v.data() + v.size()) t.head.contentLength = length;
    }
    t.head.headers.push_back(std::move(header));
    return n;
  } catch (...) {
    t.sinkError = std::current_exception();
    return 0;
  }
}

size_t onBodyData(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Bytes of a redirect's body are read and dropped, but still counted, so an endless one cannot
  // hold the transfer open.
  if (t.discardBody) {
    t.discarded += n;
    if (t.discarded > t.request->maxBodyBytes) {
      t.tooLarge = true;
      return 0;
    }
    return n;
  }
  // Subtracting avoids the overflow that delivered + n could have. With a cap of 100 and 90
  // delivered, 10 more bytes pass and 11 stop the transfer before any of that piece reaches the
  // sink.
  if (n > t.request->maxBodyBytes - t.delivered) {
    t.tooLarge = true;
    return 0;
  }
  t.delivered += n;
  if (!t.request->onBody) return n;
  try {
    t.request->onBody(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), n));
  } catch (...) {
    t.sinkError = std::current_exception();
    return 0;
  }
  return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  // The stop token is checked first and without regard to onProgress, so cancelling works for
  // requests that set no progress callback. A non-zero return makes libcurl abort.
  if (t.request->stop.stop_requested()) {
    t.cancelled = true;
    return 1;
  }
  if (t.request->onProgress) {
    // The announced length is passed on only once the head is complete and is not a redirect's;
    // otherwise the caller would see the size of a page it never receives.
    Progress progress{t.delivered, t.headDone && !t.discardBody ? t.head.contentLength : std::nullopt};
    bool go = true;
    try {
      go = t.request->onProgress(progress);
    } catch (...) {
      t.sinkError = std::current_exception();
      return 1;
    }
    if (!go) {
      t.cancelled = true;
      return 1;
    }
  }
  return 0;
}

// perform calls this after it has dealt with its own flags, so a code caused by a callback does
// not normally get here. Codes not listed, such as a failed send or receive, become `transfer`.
NetError::Kind kindOf(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return NetError::Kind::invalidAddress;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_GOT_NOTHING: return NetError::Kind::cannotConnect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return NetError::Kind::tls;
    case CURLE_OPERATION_TIMEDOUT: return NetError::Kind::timedOut;
    case CURLE_FILESIZE_EXCEEDED: return NetError::Kind::tooLarge;
    case CURLE_PARTIAL_FILE: return NetError::Kind::truncated;
    case CURLE_ABORTED_BY_CALLBACK: return NetError::Kind::cancelled;
    default: return NetError::Kind::transfer;
  }
}

}  // namespace

NetError::NetError(Kind kind, const std::string& message)
    : base::Error(categoryOf(kind), message), kind_(kind) {}

// There is no default case, so a compiler that warns about unhandled enumerators points here when
// a kind is added. The last return serves values outside the enum.
std::string_view kindName(NetError::Kind kind) noexcept {
  switch (kind) {
    case NetError::Kind::invalidAddress: return "invalidAddress";
    case NetError::Kind::cannotConnect: return "cannotConnect";
    case NetError::Kind::tls: return "tls";
    case NetError::Kind::timedOut: return "timedOut";
    case NetError::Kind::tooLarge: return "tooLarge";
    case NetError::Kind::truncated: return "truncated";
    case NetError::Kind::cancelled: return "cancelled";
    case NetError::Kind::transfer: return "transfer";
  }
  return "transfer";
}

std::optional<Url> parseUrl(std::string_view text) {
  const CurlLibrary& curl = curlLibrary();
  if (!curl.failure.empty()) return std::nullopt;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl.url(), curl.url_cleanup);
  if (!url) return std::nullopt;
  // libcurl needs a null-terminated string, which a string_view does not promise.
  const std::string copy(text);
  // With no flags and a new handle there is no scheme to assume and no base to resolve against, so
  // "example.org/x" and "/x" are both refused.
  if (curlLibrary().url_set(url.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags = 0) -> std::optional<std::string> {
    char* value = nullptr;
    if (curlLibrary().url_get(url.get(), which, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string out(value);
    // url_get allocates the text, so it is copied and then released with libcurl's own free.
    curlLibrary().free(value);
    return out;
  };
  auto scheme = part(CURLUPART_SCHEME);
  auto host = part(CURLUPART_HOST);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || host->empty()) return std::nullopt;
  Url out;
  out.scheme = lower(*scheme);
  out.host = lower(*host);
  // An IPv6 host comes back in brackets: "[::1]" is stored as "::1".
  if (out.host.size() > 2 && out.host.front() == '[' && out.host.back() == ']') out.host = out.host.substr(1, out.host.size() - 2);
  if (port) {
    int value = 0;
    auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
    if (ec != std::errc() || end != port->data() + port->size()) return std::nullopt;
    out.port = value;
  }
  out.text = copy;
  return out;
}

std::optional<std::string> ResponseHead::header(std::string_view name) const {
  const auto wanted = lower(name);
  for (const auto& h : headers)
    if (lower(h.name) == wanted) return h.value;
  return std::nullopt;
}

HttpsClient::HttpsClient(Trust trust) : trust_(std::move(trust)) { initialiseOnce(); }

namespace {

// The address checks of every hop: https, and under a test authority only 127.0.0.1.
Url checkedAddress(const std::string& text, const HttpsClient::Trust& trust) {
  auto url = parseUrl(text);
  if (!url) throw NetError(NetError::Kind::invalidAddress, "not an absolute address");
  if (url->scheme != "https") throw NetError(NetError::Kind::invalidAddress, "only https addresses are fetched");
  // The host is compared as text, so even "localhost" is refused under a test authority.
  if (!trust.caFile.empty() && url->host != "127.0.0.1")
    throw NetError(NetError::Kind::invalidAddress, "a test authority only reaches 127.0.0.1");
  return *url;
}

}  // namespace

// Each pass of the loop is one hop with its own handle, Transfer, time limits and body cap; only
// address, current and response carry over. With a totalTimeout of 600 seconds, a request that
// follows two redirects can therefore take up to 1800 seconds. The loop ends because each further
// pass raises redirectsFollowed, which must stay below maxRedirects to go on.
Response HttpsClient::perform(const Request& request) const {
  std::string address = request.url;
  Url current = checkedAddress(address, trust_);
  Response response;
  for (;;) {
    const CurlLibrary& curl = curlLibrary();
    if (!curl.failure.empty()) throw NetError(NetError::Kind::transfer, curl.failure);
    std::unique_ptr<CURL, EasyDeleter> handle(curl.easy_init());
    if (!handle) throw NetError(NetError::Kind::transfer, "cannot start a transfer");
    CURL* h = handle.get();
    Transfer t;
    t.request = &request;
    t.handle = h;
    char errorText[CURL_ERROR_SIZE] = {};

    curl.easy_setopt(h, CURLOPT_URL, address.c_str());
    curl.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Off, so that libcurl stops at each redirect and the policy can be asked about its target.
    curl.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string caFile = trust_.caFile.string();
    if (!caFile.empty()) {
      curl.easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
      curl.easy_setopt(h, CURLOPT_NOPROXY, "*");  // the loopback test server, never a proxy
    }
    curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl.easy_setopt(h, CURLOPT_USERAGENT, "Tarnwick");
    // easy_setopt is variadic and cannot convert its argument, so the casts to long and curl_off_t
    // here must match the type each option expects.
    curl.easy_setopt(h, CURLOPT_CONNECTTIMEOUT, long(request.connectTimeout.count()));
    curl.easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, long(request.lowSpeedBytes));
    curl.easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(request.lowSpeedTime.count()));
    curl.easy_setopt(h, CURLOPT_TIMEOUT, long(request.totalTimeout.count()));
    // The clamp keeps a cap above INT64_MAX, such as UINT64_MAX for "no limit", from turning
    // negative. onBodyData still counts what arrives, for answers that announce no length.
    curl.easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(std::min<std::uint64_t>(request.maxBodyBytes, INT64_MAX)));
    curl.easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeaderLine);
    curl.easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBodyData);
    curl.easy_setopt(h, CURLOPT_WRITEDATA, &t);
    // Progress calls are off by default; without this line onProgress would not run and a transfer
    // could not be cancelled.
    curl.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl.easy_setopt(h, CURLOPT_XFERINFODATA, &t);

    std::unique_ptr<curl_slist, ListDeleter> headers;
    auto addHeader = [&](const std::string& line) {
      curl_slist* next = curl.slist_append(headers.get(), line.c_str());
      if (!next) throw std::bad_alloc();
      // slist_append returns the head of the list, which is the old pointer once the list has an
      // entry. It is released before reset, which would otherwise free the list it is about to
      // hold. When appending fails, the old list is still owned and gets freed.
      headers.release();
      headers.reset(next);
    };
    for (const auto& header : request.headers) addHeader(header.name + ": " + header.value);
    if (request.method == "POST") {
      addHeader("Expect:");  // no 100-continue round trip
      curl.easy_setopt(h, CURLOPT_POST, 1L);
      // The explicit size lets the body contain null bytes. libcurl does not copy the body; it
      // reads from the request, which the caller keeps alive during perform.
      curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
      curl.easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    } else if (request.method == "HEAD") {
      curl.easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET") {
      throw NetError(NetError::Kind::transfer, "unsupported method " + request.method);
    }
    if (headers) curl.easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    // A stop requested beforehand ends the call here, before any connection is made.
    if (request.stop.stop_requested()) throw NetError(NetError::Kind::cancelled, "cancelled");
    const CURLcode code = curl.easy_perform(h);

    // The flags are read before `code`, because libcurl reports a stop by a callback only as a
    // write error or an abort. The caller's own exception comes first, then cancellation, then the
    // cap.
    if (t.sinkError) std::rethrow_exception(t.sinkError);
    if (t.cancelled) throw NetError(NetError::Kind::cancelled, "cancelled");
    if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
      throw NetError(NetError::Kind::tooLarge, "the body exceeds its limit");
    // When onHead returns false, onHeaderLine returns 0 and libcurl reports CURLE_WRITE_ERROR;
    // that pair is the expected early end, not a failure.
    if (code != CURLE_OK && !(t.stoppedAtHead && code == CURLE_WRITE_ERROR)) {
      std::string message = errorText[0] ? errorText : curl.easy_strerror(code);
      throw NetError(kindOf(code), message);
    }

    response.head = t.head;
    response.bodyBytes = t.delivered;
    if (!isRedirect(t.head.status)) return response;

    // A redirect: followed only when the policy allows this target; otherwise it is the answer.
    char* target = nullptr;
    curl.easy_getinfo(h, CURLINFO_REDIRECT_URL, &target);
    // REDIRECT_URL is already absolute, also for a relative Location. The text belongs to the
    // handle, which goes away at the end of this pass; parseUrl makes its own copy.
    std::optional<Url> next = target ? parseUrl(target) : std::nullopt;
    // With maxRedirects 1 the first redirect passes (0 < 1) and a second does not (1 < 1), so its
    // 3xx answer is returned. The policy callback comes last and sees only targets that passed the
    // other tests.
    const bool follow = next && response.redirectsFollowed < request.redirects.maxRedirects && next->scheme == "https" &&
                        (trust_.caFile.empty() || next->host == "127.0.0.1") &&
                        (!request.redirects.allow || request.redirects.allow(current, *next));
    if (!follow) {
      response.bodyBytes = 0;
      // onHeaderLine did not report this head, since it could not yet know whether the redirect
      // would be followed. The transfer is over, so the result is not used.
      if (request.onHead) request.onHead(response.head);
      return response;
    }
    address = next->text;
    current = *next;
    ++response.redirectsFollowed;
  }
}

// The request is taken by value, so replacing onBody leaves the caller's request alone. If perform
// throws, the part of the body received so far is dropped.
std::pair<Response, std::string> HttpsClient::fetch(Request request) const {
  std::string body;
  request.onBody = [&body](std::span<const std::uint8_t> bytes) { body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size()); };
  Response response = perform(request);
  return {std::move(response), std::move(body)};
}

}  // namespace tarnwick::net
