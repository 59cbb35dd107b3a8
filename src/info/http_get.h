#pragma once
// A small HTTP/1.1 GET client on an io_context. Every request has one fixed
// deadline for the whole of it: name lookups, connecting, sending, reading
// the headers and the body, and every redirect it follows.

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace corvalite {

// Limits of one request.
inline constexpr std::chrono::seconds requestLimit{2};
inline constexpr int maxRedirects = 10;
inline constexpr std::uint64_t bodyLimit = 1024 * 1024;  // bytes of the final body

// The final reply of a request, after its redirects.
struct GetReply {
  unsigned status = 0;
  std::string body;
};

// Receives the final reply, whatever its status, or nullopt when the request
// failed: a bad or non-http URL, no connection, a transport error, the
// deadline, more than `maxRedirects` redirects or a body over `bodyLimit`.
using GetDone = std::function<void(std::optional<GetReply> reply)>;

// One client may carry any number of requests at once; they all run on the
// given io_context and complete from its run(). The request carries only
// the Host header.
class HttpClient {
 public:
  explicit HttpClient(boost::asio::io_context& io) : io_(io) {}

  // Starts a GET of `url` ("http://host[:port]/path"). `done` is called
  // exactly once, from the io_context, never from within get().
  void get(std::string url, GetDone done);

 private:
  boost::asio::io_context& io_;
};

}  // namespace corvalite
