#pragma once
// Invariants of the HTTP request path on arbitrary input, shared by the
// libFuzzer target and the corpus replay test.
//
// An input is either lines, "METHOD\nTARGET\n" and then header lines
// "Host: value" or "Origin: value" (a second Host line makes a duplicate), or
// "raw\n" followed by the bytes of a request as a client sends them, which go
// through Beast's request parser as in the server.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>

#include "app/routes.h"
#include "http/reply.h"
#include "http/respond.h"
#include "http/router.h"

namespace corvalite::fuzz {

// The tool's own port: the one the sender check compares with.
inline constexpr unsigned short fuzzPort = 47521;

// Which route handler ran, and with what.
struct HandlerCall {
  std::string pattern;
  Request request;
};

// The methods of the stand-in routes, by their place in routePaths: every
// method, one, two and three, so that each form of refusal comes up.
inline std::vector<std::string> standInMethods(std::size_t place) {
  switch (place % 4) {
    case 0:
      return {};
    case 1:
      return {"GET"};
    case 2:
      return {"GET", "POST"};
    default:
      return {"POST", "PUT", "DELETE"};
  }
}

// The tool's route paths with stand-ins that only record their call: the real
// handlers start scans, sweep networks and end the process.
inline Router makeRouter(std::vector<HandlerCall>& calls) {
  Router router;
  for (std::size_t place = 0; place < routePaths.size(); ++place) {
    const std::string pattern(routePaths[place]);
    router.add(
        {pattern, standInMethods(place), [&calls, pattern](Reply& reply, const Request& req) {
           calls.push_back({pattern, req});
           reply.body = "ok";
         }});
  }
  return router;
}

inline std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Addressed to our own loopback port, or sent from our own page.
inline bool ownSender(const RequestHead& head) {
  const std::string port = ":" + std::to_string(fuzzPort);
  const auto in = [](const std::string& v, std::initializer_list<std::string> allowed) {
    const std::string low = asciiLower(v);
    for (const auto& a : allowed)
      if (low == a) return true;
    return false;
  };
  if (head.duplicateHost) return false;
  if (head.host && !in(*head.host, {"127.0.0.1" + port, "localhost" + port})) return false;
  return !head.origin || in(*head.origin, {"http://127.0.0.1" + port, "http://localhost" + port});
}

// The place in routePaths of the route for `path`: each route answers its
// own path exactly, and no other.
inline std::optional<std::size_t> routePlace(std::string_view path) {
  for (std::size_t place = 0; place < routePaths.size(); ++place)
    if (path == routePaths[place]) return place;
  return std::nullopt;
}

// The clean form read off the path itself: rooted, no "." or ".." segment, no
// empty segment but one after a final slash.
inline bool cleanForm(std::string_view path) {
  if (!path.starts_with('/')) return false;
  if (path == "/") return true;
  path.remove_prefix(1);
  if (path.ends_with('/')) path.remove_suffix(1);
  for (;;) {
    const std::size_t slash = path.find('/');
    const std::string_view seg = path.substr(0, slash);
    if (seg.empty() || seg == "." || seg == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

inline const char* checkErrorReply(const Reply& reply) {
  if (!reply.content().ends_with('\n')) return "error body without a final line feed";
  const std::string* type = reply.header("Content-Type");
  if (!type || *type != "text/plain; charset=utf-8") return "error reply not plain text";
  const std::string* sniff = reply.header("X-Content-Type-Options");
  if (!sniff || *sniff != "nosniff") return "error reply without nosniff";
  return nullptr;
}

// The decoded path of a target as the server reads it, if it parses.
inline std::optional<std::string> decodedPath(const std::string& target) {
  auto url = target.starts_with('/') ? boost::urls::parse_origin_form(target)
                                     : boost::urls::parse_absolute_uri(target);
  if (!url) return std::nullopt;
  return std::string(url->path());
}

inline bool listed(const std::vector<std::string>& methods, const std::string& method) {
  for (const std::string& m : methods)
    if (m == method) return true;
  return false;
}

// A 405 comes only for a route's path and a method it does not take, and
// names each method it does take.
inline const char* checkRefusal(const RequestHead& head, const Reply& reply) {
  const std::optional<std::string> path = decodedPath(head.target);
  if (!path) return "405 for a target that does not parse";
  const std::optional<std::size_t> place = routePlace(*path);
  if (!place) return "405 for a path that no route has";
  const std::vector<std::string> methods = standInMethods(*place);
  if (methods.empty() || listed(methods, head.method)) return "405 for a method the route takes";
  if (!reply.content().ends_with(" only\n")) return "405 text does not end in \"only\"";
  for (const std::string& m : methods)
    if (reply.content().find(m) == std::string_view::npos) return "405 text misses a method";
  return nullptr;
}

inline const char* checkRedirect(const Router& router, const std::vector<HandlerCall>& calls,
                                 const RequestHead& head, const Reply& reply) {
  const std::string* location = reply.header("Location");
  if (!location) return "301 without Location";
  if (!location->starts_with('/')) return "Location not rooted";
  auto to = boost::urls::parse_origin_form(*location);
  if (!to) return "Location does not parse";
  const std::string path(to->path());
  if (cleanPath(path) != path || !cleanForm(path)) return "Location path not clean";
  if (!path.starts_with('/')) return "Location path not rooted";
  const std::optional<std::string> from = decodedPath(head.target);
  if (!from) return "redirect for a target that does not parse";
  if (path != cleanPath(*from)) return "Location is not the cleaned path";
  auto original = head.target.starts_with('/') ? boost::urls::parse_origin_form(head.target)
                                               : boost::urls::parse_absolute_uri(head.target);
  if (to->has_query() != original->has_query() || to->encoded_query() != original->encoded_query())
    return "redirect lost or changed the query";
  // Following the redirect must not redirect again.
  RequestHead next = head;
  next.target = *location;
  const std::size_t before = calls.size();
  const Reply again = respond(router, next, fuzzPort);
  if (again.status == 301) return "redirect loop";
  if (calls.size() > before && calls.back().request.path != path)
    return "redirect target routed with another path";
  return nullptr;
}

inline const char* checkRespond(const RequestHead& head) {
  std::vector<HandlerCall> calls;
  const Router router = makeRouter(calls);
  const Reply reply = respond(router, head, fuzzPort);
  const unsigned status = reply.status;
  if (status != 200 && status != 301 && status != 400 && status != 403 && status != 404 &&
      status != 405)
    return "unexpected status";
  if ((status == 403) == ownSender(head)) return "sender check disagrees";
  if (calls.size() > 1) return "more than one handler ran";
  if (!calls.empty()) {
    const HandlerCall& call = calls.front();
    if (call.request.method != head.method) return "handler saw another method";
    const std::string& path = call.request.path;
    if (!cleanForm(path) || cleanPath(path) != path) return "handler path not clean";
    if (call.pattern != path) return "wrong handler for the path";
    const std::optional<std::size_t> place = routePlace(path);
    if (!place) return "a handler ran for a path that no route has";
    const std::vector<std::string> methods = standInMethods(*place);
    if (!methods.empty() && !listed(methods, call.request.method))
      return "handler ran for a method its route does not take";
    const std::optional<std::string> decoded = decodedPath(head.target);
    if (!decoded || *decoded != path) return "handler path is not the target's path";
    if (status != 200) return "handler ran but the reply is no success";
  } else if (status == 200) {
    return "200 without a handler";
  } else if (status == 404) {
    const std::optional<std::string> path = decodedPath(head.target);
    if (path && routePlace(*path)) return "404 for a route's path";
  }
  if (status == 400 || status == 403 || status == 404 || status == 405)
    if (const char* why = checkErrorReply(reply)) return why;
  if (status == 405)
    if (const char* why = checkRefusal(head, reply)) return why;
  if (status == 301) {
    if (!calls.empty()) return "handler ran before a redirect";
    if (const char* why = checkRedirect(router, calls, head, reply)) return why;
  }
  // Cleaning settles at once, on the raw target text as on decoded paths.
  const std::string raw = cleanPath(head.target);
  if (cleanPath(raw) != raw || !cleanForm(raw)) return "cleanPath not idempotent on the target";
  // Only a target that respond() parsed is parsed here again.
  if (status == 400 || status == 403) return nullptr;
  if (const std::optional<std::string> path = decodedPath(head.target)) {
    const std::string once = cleanPath(*path);
    if (cleanPath(once) != once) return "cleanPath not idempotent";
    if (!cleanForm(once)) return "cleanPath result not in clean form";
  }
  return nullptr;
}

// --- input forms ----------------------------------------------------------

inline std::vector<std::string_view> splitLines(std::string_view in) {
  std::vector<std::string_view> lines;
  for (;;) {
    const std::size_t nl = in.find('\n');
    lines.push_back(in.substr(0, nl));
    if (nl == std::string_view::npos) return lines;
    in.remove_prefix(nl + 1);
  }
}

inline RequestHead headFromLines(std::string_view in) {
  const std::vector<std::string_view> lines = splitLines(in);
  RequestHead head;
  head.method = std::string(lines[0]);
  if (lines.size() > 1) head.target = std::string(lines[1]);
  for (std::size_t i = 2; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.starts_with("Host:")) {
      line.remove_prefix(5);
      if (line.starts_with(' ')) line.remove_prefix(1);
      if (head.host) head.duplicateHost = true;
      head.host = std::string(line);
    } else if (line.starts_with("Origin:")) {
      line.remove_prefix(7);
      if (line.starts_with(' ')) line.remove_prefix(1);
      head.origin = std::string(line);
    }
  }
  return head;
}

namespace http = boost::beast::http;

// Request lines and headers beyond this are refused, as by the server.
inline constexpr std::uint32_t fuzzHeaderLimit = 64 * 1024;

// The head of the first complete request in `bytes`, read as the server reads
// it; nullopt when the parser refuses the bytes or they end early.
inline std::optional<RequestHead> headFromWire(std::string_view bytes) {
  http::request_parser<http::string_body> parser;
  parser.header_limit(fuzzHeaderLimit);
  parser.eager(true);
  boost::beast::error_code ec;
  while (!bytes.empty() && !parser.is_done()) {
    const std::size_t used = parser.put(boost::asio::const_buffer(bytes.data(), bytes.size()), ec);
    if (ec) return std::nullopt;
    if (used == 0) break;
    bytes.remove_prefix(used);
  }
  if (!parser.is_done()) return std::nullopt;
  return headOf(parser.get());
}

inline const char* checkHttpInput(std::string_view in) {
  constexpr std::string_view raw = "raw\n";
  if (in.starts_with(raw)) {
    const std::optional<RequestHead> head = headFromWire(in.substr(raw.size()));
    return head ? checkRespond(*head) : nullptr;
  }
  return checkRespond(headFromLines(in));
}

}  // namespace corvalite::fuzz
