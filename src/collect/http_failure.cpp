// Failures of fetches: libcurl's results sorted into the classes the user is told of, and
// the Chinese text of each class.

#include "collect/http_failure.h"

#include <utility>

#include "collect/http_transfer.h"
#include "collect/platform.h"

namespace ovrindle {

// The class of a libcurl result; `os_error` is the system's error number of a failed
// connection. CURLE_OK gives None.
FetchError ClassifyCurlResult(CURLcode code, long os_error) {
  switch (code) {
    case CURLE_OK:
      return FetchError::None;
    case CURLE_URL_MALFORMAT:
      return FetchError::BadAddress;
    case CURLE_COULDNT_CONNECT:
      return os_error == ConnectionRefusedError() ? FetchError::Refused : FetchError::Unreachable;
    case CURLE_OPERATION_TIMEDOUT:
      return FetchError::TimedOut;
    case CURLE_GOT_NOTHING:
      return FetchError::EmptyAnswer;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return FetchError::Resolve;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return FetchError::Cut;
    case CURLE_ABORTED_BY_CALLBACK:
      return FetchError::Cancelled;
    case CURLE_FILESIZE_EXCEEDED:
    case CURLE_OUT_OF_MEMORY:  // libcurl's answer to headers too large to hold
      return FetchError::TooLarge;
    case CURLE_UNSUPPORTED_PROTOCOL:  // the answer's first line is not HTTP's
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_RANGE_ERROR:
      return FetchError::BadAnswer;
    default:
      return FetchError::Other;
  }
}

FetchFailure FailureOf(FetchError error, std::string host, std::string detail) {
  FetchFailure f;
  f.error = error;
  f.host = std::move(host);
  f.detail = std::move(detail);
  return f;
}

const char* FetchErrorText(FetchError error) {
  switch (error) {
    case FetchError::None:
      return "";
    case FetchError::BadAddress:
      return "地址无效";
    case FetchError::Refused:
      return "连接被拒绝";
    case FetchError::TimedOut:
      return "请求超时";
    case FetchError::Status:
      return "HTTP";
    case FetchError::EmptyAnswer:
      return "服务器返回空应答";
    case FetchError::Resolve:
      return "无法解析主机名";
    case FetchError::Cut:
      return "连接中断";
    case FetchError::Cancelled:
      return "请求已取消";
    case FetchError::Unreachable:
      return "无法连接服务器";
    case FetchError::TooLarge:
      return "应答过大";
    case FetchError::BadAnswer:
      return "应答格式错误";
    case FetchError::Redirect:
      return "服务器要求跳转";
    case FetchError::Other:
      break;
  }
  return "网络错误";
}

std::string FetchFailure::Reason() const {
  switch (error) {
    case FetchError::None:
      return {};
    case FetchError::Status:
      return "HTTP " + std::to_string(status);
    case FetchError::Redirect:
      return std::string(FetchErrorText(error)) + "（HTTP " + std::to_string(status) + "）";
    default:
      return FetchErrorText(error);
  }
}

std::string FetchFailure::Text() const {
  if (error == FetchError::None) return {};
  return host + "：" + Reason();
}

}  // namespace ovrindle
