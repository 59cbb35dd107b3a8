#pragma once
// A small HTTP/1.1 GET client on an io_context. Every request has one fixed
// deadline for the whole of it: name lookups, connecting, sending, reading
// the headers and the body, and every redirect it follows.

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "health/request_limit.h"

namespace corvalite {

// Limits of one request; the whole of it within requestLimit unless its
// options say otherwise (a backup's own limit, control/backup.h).
inline constexpr int maxRedirects = 10;
inline constexpr std::uint64_t bodyLimit = 1024 * 1024;  // bytes of the final body

// The final reply of a request, after its redirects.
struct GetReply {
  unsigned status = 0;
  std::string body;
};

// Why a request gave no reply.
enum class GetFailure {
  timeout,           // the deadline came first
  refused,           // the host refused the connection
  unreachable,       // no connection could be made: no route, no host, a name
                     // that did not resolve, a bad or non-http URL
  tooLarge,          // a body over bodyLimit
  cutShort,          // the connection ended or was reset before the reply was whole
  badReply,          // bytes that are not an HTTP reply, or a redirect to a bad address
  tooManyRedirects,  // more than maxRedirects
  notStarted,        // the tool could not start it (no memory)
  cancelled,         // given up by its caller (HttpClient::cancelAll)
};

// "timeout", "refused", "unreachable", "too large", "cut short", "bad reply",
// "too many redirects", "not started", "cancelled".
std::string_view failureText(GetFailure why);

// How one request ended: its final reply, whatever its status, or why there
// is none.
struct GetOutcome {
  std::optional<GetReply> reply;
  GetFailure failure = GetFailure::unreachable;  // read only without a reply
};

using GetDone = std::function<void(GetOutcome outcome)>;

// What a caller may change of one request's limits. The defaults are the
// info pass's.
struct GetOptions {
  std::chrono::milliseconds limit = requestLimit;  // the whole request, redirects included
  bool followRedirects = true;  // false: a redirect is the final reply, as received
  std::uint64_t maxBody = bodyLimit;
};

// One client may carry any number of requests at once; they all run on the
// given io_context and complete from its run(). The request carries only
// the Host header.
class HttpClient {
 public:
  explicit HttpClient(boost::asio::io_context& io);

  // Starts a GET of `url` ("http://host[:port]/path"). `done` is called
  // exactly once, from the io_context, never from within get().
  void get(std::string url, GetDone done, GetOptions options = {});

  // Gives up every request still open, at once: each ends as
  // GetFailure::cancelled, its socket closed. Call it on the io_context's
  // thread (post it there).
  void cancelAll();

  // The requests not yet ended (defined beside them).
  struct Open;

 private:
  boost::asio::io_context& io_;
  std::shared_ptr<Open> open_;
};

}  // namespace corvalite
