// The HTTP client: one role's libcurl handles, cookie store and headers, and the policy
// (redirects, protocols, proxy, limits) set on each of its requests.

#include "collect/http_client.h"

#include <utility>

#include "collect/http_transfer.h"

namespace ovrindle {
namespace {

constexpr const char* kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
constexpr const char* kAccept = "Accept: text/html, */*";

}  // namespace

// Called at every start of a transfer, because handles are reused and the policy's limits can be
// set after construction.
void ApplyPolicy(CURL* handle, const HttpPolicy& policy) {
  const HttpLimits& limits = policy.limits;
  // With following off, libcurl hands back the redirect answer itself, and the engine's Classify
  // turns it into a failure.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, policy.max_redirects > 0 ? 1L : 0L);
  if (policy.max_redirects > 0) {
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, policy.max_redirects);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, policy.protocols.c_str());
  }
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, policy.protocols.c_str());
  // "" for no proxy whatever the environment says; none set for libcurl's own choice.
  curl_easy_setopt(
      handle, CURLOPT_PROXY,
      policy.proxy == HttpPolicy::Proxy::None ? "" : static_cast<const char*>(nullptr));
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(limits.connect_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.deadline.count()));
  // Lets libcurl refuse a body whose announced length is too large. Transfer::OnBody counts
  // against the same limit for answers that announce none.
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body));
}

// Reuses the handle returned last, its fixed options still set, or makes and configures a new one.
// The engine puts it back in `idle` when the try ends. Null when libcurl cannot create one, which
// Start reports as a failure.
CURL* HttpClient::Impl::TakeHandle() {
  if (!idle.empty()) {
    CURL* handle = idle.back();
    idle.pop_back();
    return handle;
  }
  CURL* handle = curl_easy_init();
  if (handle) Configure(handle);
  return handle;
}

// Holds the options that stay the same for a handle's whole life; the address, the policy and the
// callbacks' data pointers are set at each start.
void HttpClient::Impl::Configure(CURL* handle) {
  if (manner == HttpManner::Collect) {
    // Through the share, a cookie received on one handle is sent by the client's others.
    curl_easy_setopt(handle, CURLOPT_SHARE, share);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    // Stops libcurl from resolving "/../" and "/./" in the path.
    curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");  // cookie engine on, in memory only
  }
  // Keeps libcurl's timeouts from using signals, which are unsafe in a program with several
  // threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
}

HttpClient::HttpClient(HttpLimits limits) : HttpClient(HttpManner::Collect, HttpPolicy{}) {
  // The delegated constructor has already made impl_, so only the limits remain to be replaced.
  impl_->policy.limits = limits;
}

HttpClient::HttpClient(HttpManner manner, HttpPolicy policy) : impl_(std::make_unique<Impl>()) {
  impl_->manner = manner;
  impl_->policy = std::move(policy);
  if (manner == HttpManner::Collect) {
    impl_->headers = curl_slist_append(nullptr, kAccept);
    impl_->share = curl_share_init();
    // Cookies alone are shared. No lock callbacks are set here, so the handles of one client must
    // not run on two threads at once.
    if (impl_->share) curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  }
}

HttpClient::~HttpClient() {
  // Handles go first: libcurl will not free a share still in use, and the header list must outlive
  // the handles pointing to it. Only idle handles are freed, so running transfers must have ended
  // or been discarded by then.
  for (CURL* handle : impl_->idle) curl_easy_cleanup(handle);
  if (impl_->share) curl_share_cleanup(impl_->share);
  curl_slist_free_all(impl_->headers);
}

const HttpLimits& HttpClient::limits() const {
  return impl_->policy.limits;
}

const FetchFailure& HttpClient::LastFailure() const {
  return impl_->last_failure;
}

}  // namespace ovrindle
