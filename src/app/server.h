#pragma once
// The local HTTP/1.1 server: a thread per connection, the requests of one
// connection served in order, keep-alive, no time limits.

#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>

#include "app/reply.h"
#include "app/router.h"

namespace corvalite {

// The parts of a request that decide its reply.
struct RequestHead {
  std::string method;
  std::string target;                 // as on the request line
  std::optional<std::string> host;    // Host header, when present
  std::optional<std::string> origin;  // Origin header, when present
  bool duplicateHost = false;
};

// The parts of a parsed request header that `respond` looks at.
RequestHead headOf(const boost::beast::http::request_header<>& header);

// Decides the reply to one request: the sender check, the target's path
// (a path not in clean form is redirected), then the route table.
Reply respond(const Router& router, const RequestHead& head, unsigned short port);

// Accepts and serves connections until accepting fails for good.
void serve(boost::asio::ip::tcp::acceptor& acceptor, const Router& router);

}  // namespace corvalite
