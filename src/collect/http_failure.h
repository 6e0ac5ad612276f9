#pragma once
// Why a fetch failed: the classes of libcurl's errors that the user is told of, and the
// Chinese texts that tell them.

#include <string>

namespace ovrindle {

// Why a fetch failed.
enum class FetchError {
  None,
  BadAddress,   // empty, not http://, or not carried by a request line; nothing was sent
  Refused,      // the connection was refused
  TimedOut,     // a time limit: connect, stall, deadline or floor speed
  Status,       // an answer other than 2xx
  EmptyAnswer,  // the connection closed without any answer
  Resolve,      // the host name did not resolve
  Cut,          // the answer broke off (in its headers or its body, a reset, a receive error)
  Cancelled,    // ended by an abort or a stop's grace running out
  Unreachable,  // the connection could not be opened for another reason
  TooLarge,     // a body over the limit, or headers too large to hold
  BadAnswer,    // not an HTTP answer, or one that breaks the protocol
  Redirect,     // an answer carrying a Location header (never followed)
  Other,        // anything else; `detail` holds libcurl's text
};

// The reason the user reads, in Chinese (UTF-8), for each class but None, Status and
// Redirect, whose texts carry the status: "连接被拒绝", "请求超时", "服务器返回空应答",
// "无法解析主机名", "连接中断"...
const char* FetchErrorText(FetchError error);

struct FetchFailure {
  FetchError error = FetchError::None;
  std::string host;  // host[:port] as written in the address
  // The answer's status, when one came; on a success too, for a caller that takes only
  // some of the 2xx answers.
  long status = 0;
  // libcurl's own text, in English; for a log, never shown as the reason.
  std::string detail;
  // Whether trying again may help: a connection error, a time-out, a cut answer or a 5xx.
  bool retryable = false;
  // The tries made, the last one included.
  int tries = 0;

  // What went wrong, in UTF-8 Chinese: FetchErrorText, "HTTP 404" for a status, and
  // "服务器要求跳转（HTTP 302）" for an answer with a Location header.
  std::string Reason() const;
  // "<host[:port]>：<reason>"; empty when nothing failed.
  std::string Text() const;
};

// A failure of class `error` for `host`, with libcurl's text or the program's own.
FetchFailure FailureOf(FetchError error, std::string host, std::string detail = {});

}  // namespace ovrindle
