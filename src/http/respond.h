#pragma once
// The request path without sockets: from the parts of a parsed request
// header to the reply. Pure, so the HTTP fuzz target checks it directly.

#include <optional>
#include <string>

#include <boost/beast/http/message.hpp>

#include "http/reply.h"
#include "http/router.h"

namespace corvalite {

// The parts of a request that decide its reply.
struct RequestHead {
  std::string method;
  std::string target;                 // as on the request line
  std::optional<std::string> host;    // Host header, when present
  std::optional<std::string> origin;  // Origin header, when present
  bool duplicateHost = false;
  std::optional<std::string> ifNoneMatch{};  // If-None-Match, several joined by ", "
};

// The parts of a parsed request header that `respond` looks at.
RequestHead headOf(const boost::beast::http::request_header<>& header);

// Decides the reply to one request: the sender check, the target's path
// (a path not in clean form is redirected), then routeRequest.
Reply respond(const Router& router, const RequestHead& head, unsigned short port,
              std::string body = {});

// The route table's part, for a request whose path is in clean form: 404
// "404 page not found" when no route has the path, 405 when its route does
// not take the method (plain text naming those it takes: "POST only", "GET
// or POST only"; no Allow header), else the reply its handler fills in.
Reply routeRequest(const Router& router, Request request);

}  // namespace corvalite
