// The HTTP engine: the clients' transfers over one libcurl multi handle on the calling
// thread, with their tries again, rate cap, hold and end, and the time limits libcurl
// does not keep itself; and the one fetch that waits for its page.

#include "collect/http_engine.h"

#include <algorithm>
#include <ctime>
#include <list>
#include <random>
#include <string_view>

#include "collect/http_transfer.h"
#include "collect/set_cookie2.h"
#include "text/bytes.h"

namespace ovrindle {

using Clock = HttpEngine::Clock;

void Transfer::Reset() {
  body.clear();
  location = false;
  too_big = false;
  timed_out = false;
  set_cookie2.clear();
  last_activity = Clock::now();
  headers_in.reset();
  samples.clear();
}

size_t Transfer::OnBody(char* data, size_t size, size_t count, void* user) {
  auto& self = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  self.last_activity = Clock::now();
  if (n > self.max_body - self.body.size()) {
    self.too_big = true;
    return 0;  // ends the transfer with a write error
  }
  self.body.append(data, n);
  return n;
}

size_t Transfer::OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& self = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  self.last_activity = Clock::now();
  const std::string_view line(data, n);
  if (StartsWithNoCase(line, "http/")) {
    // A new answer begins (after an interim one or a redirect followed, say).
    self.location = false;
    self.headers_in.reset();
    self.samples.clear();
  } else if (StartsWithNoCase(line, "location:")) {
    self.location = true;
  } else if (StartsWithNoCase(line, "set-cookie2:")) {
    self.set_cookie2.emplace_back(TrimHeaderSpace(line.substr(12)));
  } else if (TrimHeaderSpace(line).empty()) {
    long status = 0;
    curl_easy_getinfo(self.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) self.headers_in = self.last_activity;
  }
  return n;
}

namespace {

// Puts the cookies of one Set-Cookie2 value into the handle's cookie store.
void KeepSetCookie2(CURL* handle, const std::string& value, const Address& from) {
  for (const std::string& line : CookieLinesFromSetCookie2(
           value, from.host, from.target, static_cast<long long>(std::time(nullptr))))
    curl_easy_setopt(handle, CURLOPT_COOKIELIST, line.c_str());
}

FetchFailure Classify(const Transfer& t, CURLcode result) {
  FetchFailure f;
  f.host = t.parts.authority;
  curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &f.status);
  if (t.timed_out) {
    f.error = FetchError::TimedOut;
  } else if (t.too_big) {
    f.error = FetchError::TooLarge;
    f.detail = "the answer is larger than " + std::to_string(t.max_body) + " bytes";
    return f;
  } else if (result == CURLE_OK && !t.headers_in) {
    // The connection closed inside the final answer's headers: libcurl takes what came as
    // a whole answer without a body.
    f.error = FetchError::Cut;
    f.detail = "the connection closed inside the answer's headers";
  } else if (result == CURLE_OK) {
    const bool ok_status = f.status >= 200 && f.status <= 299;
    // A Location header on a 2xx answer is a redirect only for a policy that follows none.
    if (ok_status && !(t.location && !t.follows)) {
      FetchFailure none;
      none.status = f.status;
      return none;
    }
    f.error = ok_status ? FetchError::Redirect : FetchError::Status;
    f.retryable = f.status >= 500;
    return f;
  } else {
    long os_error = 0;
    if (result == CURLE_COULDNT_CONNECT) curl_easy_getinfo(t.handle, CURLINFO_OS_ERRNO, &os_error);
    f.error = ClassifyCurlResult(result, os_error);
    f.detail = curl_easy_strerror(result);
  }
  f.retryable = true;  // every failure of the network
  return f;
}

FetchFailure Failure(FetchError error, const Address& parts, std::string detail = {}) {
  return FailureOf(error, parts.authority, std::move(detail));
}

}  // namespace

struct HttpEngine::Impl {
  CurlGlobal curl;  // first in, last out
  CURLM* multi = nullptr;
  int retries = 0;
  Clock::duration spacing{0};  // between request starts; 0 for no cap
  Clock::time_point next_start;
  std::function<bool()> hold;
  std::optional<Clock::time_point> end_all;
  std::list<std::unique_ptr<Transfer>> queued;   // in order of asking
  std::list<std::unique_ptr<Transfer>> running;  // in order of starting
  size_t started = 0;
  std::mt19937 random{std::random_device{}()};

  // Ends a try: hands back its handle, keeps the cookies of Set-Cookie2, and either
  // queues it again or reports it.
  void Finish(std::list<std::unique_ptr<Transfer>>::iterator it, CURLcode result) {
    std::unique_ptr<Transfer> t = std::move(*it);
    running.erase(it);
    curl_multi_remove_handle(multi, t->handle);
    // Cookies count whatever the outcome, as those of Set-Cookie do.
    if (t->client->manner == HttpManner::Collect)
      for (const std::string& value : t->set_cookie2) KeepSetCookie2(t->handle, value, t->parts);
    FetchFailure failure = result == CURLE_ABORTED_BY_CALLBACK
                               ? Failure(FetchError::Cancelled, t->parts)
                               : Classify(*t, result);
    t->client->idle.push_back(t->handle);
    t->handle = nullptr;
    const Clock::time_point now = Clock::now();
    failure.tries = t->tries;
    if (failure.retryable && t->tries <= retries && !end_all && (!t->may_retry || t->may_retry())) {
      // 0.5 s, 1 s, 2 s... and up to a quarter more, so that many waiting tries spread.
      const auto base = std::chrono::milliseconds(500) * (1 << (t->tries - 1));
      std::uniform_int_distribution<long long> extra(0, base.count() / 4);
      t->due = now + base + std::chrono::milliseconds(extra(random));
      t->body = std::string();
      queued.push_back(std::move(t));
      return;
    }
    Report(*t, failure);
  }

  static void Report(Transfer& t, const FetchFailure& failure) {
    t.client->last_failure = failure;
    std::string body = std::move(t.body);
    t.done(failure.error == FetchError::None, body, failure);
  }

  // Returns false when the transfer could not start and was reported.
  bool Start(std::unique_ptr<Transfer> t, Clock::time_point now) {
    CURL* handle = t->client->TakeHandle();
    if (!handle) {
      Report(*t, Failure(FetchError::Other, t->parts, "cannot create a transfer"));
      return false;
    }
    t->handle = handle;
    const HttpPolicy& policy = t->client->policy;
    ApplyPolicy(handle, policy);
    t->max_body = policy.limits.max_body;
    t->follows = policy.max_redirects > 0;
    t->Reset();
    ++t->tries;
    ++started;
    // The whole address goes to libcurl for the host, port and cookie matching; a
    // collection request line carries the target exactly as written (libcurl would
    // percent-encode some bytes), unless redirects are followed: they have targets of
    // their own.
    curl_easy_setopt(handle, CURLOPT_URL, t->parts.url.c_str());
    if (t->client->manner == HttpManner::Collect)
      curl_easy_setopt(handle, CURLOPT_REQUEST_TARGET,
                       t->follows ? nullptr : t->parts.target.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, t.get());
    if (curl_multi_add_handle(multi, handle) != CURLM_OK) {
      t->client->idle.push_back(handle);
      t->handle = nullptr;
      Report(*t, Failure(FetchError::Other, t->parts, "cannot start a transfer"));
      return false;
    }
    running.push_back(std::move(t));
    if (spacing.count() > 0) next_start = std::max(next_start, now) + spacing;
    return true;
  }

  // Starts the queued transfers that are due, in order, as far as the hold and the rate
  // cap allow; fails at once those that cannot be sent or come after the end.
  // Returns whether any transfer was reported.
  bool StartDue(Clock::time_point now) {
    bool reported = false;
    for (auto it = queued.begin(); it != queued.end();) {
      Transfer& t = **it;
      if (t.tries == 0 && t.parts.url.empty()) {
        std::unique_ptr<Transfer> bad = std::move(*it);
        it = queued.erase(it);
        Report(*bad, Failure(FetchError::BadAddress, bad->parts));
        reported = true;
        continue;
      }
      if (end_all && now >= *end_all) {
        std::unique_ptr<Transfer> ended = std::move(*it);
        it = queued.erase(it);
        Report(*ended, Failure(FetchError::Cancelled, ended->parts));
        reported = true;
        continue;
      }
      if (t.due > now || (hold && hold()) || (spacing.count() > 0 && now < next_start)) {
        ++it;
        continue;
      }
      std::unique_ptr<Transfer> ready = std::move(*it);
      it = queued.erase(it);
      if (!Start(std::move(ready), now)) reported = true;
    }
    return reported;
  }

  // The limits libcurl does not keep itself: no byte for too long, too few bytes once the
  // headers are in, and the end of all transfers.
  bool CheckLimits(Clock::time_point now) {
    bool reported = false;
    for (auto it = running.begin(); it != running.end();) {
      Transfer& t = **it;
      const HttpLimits& limits = t.client->policy.limits;
      bool stop = false;
      if (end_all && now >= *end_all) {
        stop = true;
      } else if (now - t.last_activity > limits.stall_timeout) {
        t.timed_out = stop = true;
      } else if (t.headers_in) {
        t.samples.emplace_back(now, t.body.size());
        const auto window_start = now - limits.floor_window;
        while (t.samples.size() > 1 && t.samples[1].first <= window_start) t.samples.pop_front();
        const auto& [since, bytes] = t.samples.front();
        const double seconds = std::chrono::duration<double>(limits.floor_window).count();
        if (since <= window_start && now - *t.headers_in >= limits.floor_window &&
            static_cast<double>(t.body.size() - bytes) <
                static_cast<double>(limits.floor_speed) * seconds)
          t.timed_out = stop = true;
      }
      if (!stop) {
        ++it;
        continue;
      }
      auto next = std::next(it);
      Finish(it, t.timed_out ? CURLE_OK : CURLE_ABORTED_BY_CALLBACK);
      it = next;
      reported = true;
    }
    return reported;
  }

  // When the next thing that no socket reports is due: a queued start, the end of all
  // transfers, libcurl's own timer; never more than 250 ms away.
  int WaitMs(Clock::time_point now) {
    Clock::time_point until = now + std::chrono::milliseconds(250);
    if (end_all) until = std::min(until, std::max(now, *end_all));
    if (!(hold && hold())) {
      for (const auto& t : queued) {
        Clock::time_point at = std::max(t->due, spacing.count() > 0 ? next_start : t->due);
        until = std::min(until, std::max(now, at));
      }
    }
    long curl_ms = -1;
    curl_multi_timeout(multi, &curl_ms);
    if (curl_ms >= 0) until = std::min(until, now + std::chrono::milliseconds(curl_ms));
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
  }
};

HttpEngine::HttpEngine() : impl_(std::make_unique<Impl>()) {
  impl_->multi = curl_multi_init();
  // Room for the open connections of a run's two clients at sixteen requests at once: the
  // lookups' and a list page read ahead.
  if (impl_->multi) curl_multi_setopt(impl_->multi, CURLMOPT_MAXCONNECTS, 40L);
}

HttpEngine::~HttpEngine() {
  Discard();
  if (impl_->multi) curl_multi_cleanup(impl_->multi);
}

void HttpEngine::Discard() {
  for (auto& t : impl_->running) {
    curl_multi_remove_handle(impl_->multi, t->handle);
    t->client->idle.push_back(t->handle);
  }
  impl_->running.clear();
  impl_->queued.clear();
  impl_->retries = 0;
  impl_->spacing = Clock::duration{0};
  impl_->hold = nullptr;
  impl_->end_all.reset();
}

void HttpEngine::SetRetries(int retries) {
  impl_->retries = std::max(0, retries);
}

void HttpEngine::SetRate(double per_second) {
  // Anything from one request a day to a million a second; slower would overflow the
  // spacing (and turn the cap off), faster is no cap worth keeping.
  if (!(per_second > 0)) {
    impl_->spacing = Clock::duration{0};
    return;
  }
  const double rate = std::clamp(per_second, kSlowestRate, 1e6);
  impl_->spacing =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / rate));
}

void HttpEngine::SetHold(std::function<bool()> hold) {
  impl_->hold = std::move(hold);
}

void HttpEngine::EndAllAt(std::optional<Clock::time_point> when) {
  impl_->end_all = when;
}

void HttpEngine::Fetch(HttpClient& client, std::string address, Done done,
                       std::function<bool()> may_retry) {
  auto t = std::make_unique<Transfer>();
  t->client = client.impl_.get();
  t->done = std::move(done);
  t->may_retry = std::move(may_retry);
  if (!ReadAddress(client.impl_->manner, address, t->parts) || !client.impl_->Ready())
    t->parts.url.clear();  // reported as a bad address by the next Step
  impl_->queued.push_back(std::move(t));
}

void HttpEngine::Step() {
  Impl& s = *impl_;
  if (!s.multi) {
    // Without a multi handle nothing can run: every transfer fails.
    for (auto& t : s.queued) Impl::Report(*t, Failure(FetchError::Other, t->parts, "no engine"));
    s.queued.clear();
    return;
  }
  Clock::time_point now = Clock::now();
  bool reported = s.StartDue(now);
  int running = 0;
  curl_multi_perform(s.multi, &running);
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(s.multi, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    for (auto it = s.running.begin(); it != s.running.end(); ++it) {
      if ((*it)->handle != message->easy_handle) continue;
      s.Finish(it, message->data.result);
      reported = true;
      break;
    }
  }
  now = Clock::now();
  reported = s.CheckLimits(now) || reported;
  if (reported) return;
  curl_multi_poll(s.multi, nullptr, 0, s.WaitMs(now), nullptr);
}

void HttpEngine::Wake() {
  if (impl_->multi) curl_multi_wakeup(impl_->multi);
}

size_t HttpEngine::Pending() const {
  return impl_->queued.size() + impl_->running.size();
}

size_t HttpEngine::Started() const {
  return impl_->started;
}

void HttpEngine::WaitFor(const bool& done, const std::function<bool()>& cancel) {
  bool ended = false;
  while (!done) {
    if (!ended && cancel && cancel()) {
      EndAllAt(Clock::now());
      ended = true;
    }
    Step();
  }
}

Fetched FetchAndWait(HttpEngine& engine, HttpClient& client, const std::string& address,
                     const std::function<bool()>& cancel) {
  Fetched fetched;
  bool done = false;
  engine.Fetch(client, address, [&](bool ok, std::string& body, const FetchFailure& failure) {
    done = true;
    fetched.ok = ok;
    if (ok) fetched.body.swap(body);
    fetched.failure = failure;
  });
  engine.WaitFor(done, cancel);
  return fetched;
}

}  // namespace ovrindle
