#include "http/respond.h"

#include <string>
#include <utility>
#include <vector>

#include <boost/beast/http.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/pchars.hpp>

#include "text/ascii.h"

namespace corvalite {
namespace http = boost::beast::http;

namespace {

// A browser on another site must not read or drive the tool: only requests
// addressed to our own loopback address, or from our own page, are served.
bool senderAllowed(const RequestHead& head, unsigned short port) {
  const std::string suffix = ":" + std::to_string(port);
  if (head.duplicateHost) return false;
  if (head.host) {
    const std::string& h = *head.host;
    if (!equalsNoCase(h, "127.0.0.1" + suffix) && !equalsNoCase(h, "localhost" + suffix))
      return false;
  }
  if (head.origin) {
    const std::string& o = *head.origin;
    if (!equalsNoCase(o, "http://127.0.0.1" + suffix) &&
        !equalsNoCase(o, "http://localhost" + suffix))
      return false;
  }
  return true;
}

// "scheme://" at the start of an absolute target.
bool hasAuthority(std::string_view target) {
  const size_t colon = target.find(':');
  return colon != std::string_view::npos && target.substr(colon + 1).starts_with("//");
}

Reply redirect(const std::string& path, std::string_view encodedQuery, bool hasQuery) {
  std::string location = boost::urls::encode(path, boost::urls::pchars + '/');
  if (hasQuery) {
    location += '?';
    location += encodedQuery;
  }
  Reply reply;
  reply.status = 301;
  reply.setHeader("Location", std::move(location));
  return reply;
}

// "POST only", "GET or POST only": the methods a route takes.
std::string methodRefusal(const std::vector<std::string>& methods) {
  std::string text;
  for (std::size_t i = 0; i < methods.size(); ++i) {
    if (i > 0) text += i + 1 == methods.size() ? " or " : ", ";
    text += methods[i];
  }
  return text + " only";
}

}  // namespace

RequestHead headOf(const http::request_header<>& msg) {
  RequestHead head;
  head.method = std::string(msg.method_string());
  head.target = std::string(msg.target());
  auto hosts = msg.equal_range(http::field::host);
  for (auto it = hosts.first; it != hosts.second; ++it) {
    if (head.host) head.duplicateHost = true;
    head.host = std::string(it->value());
  }
  if (auto it = msg.find(http::field::origin); it != msg.end())
    head.origin = std::string(it->value());
  // A list header may come in several lines; they read as one list.
  auto tags = msg.equal_range(http::field::if_none_match);
  for (auto it = tags.first; it != tags.second; ++it) {
    if (head.ifNoneMatch)
      *head.ifNoneMatch += ", ";
    else
      head.ifNoneMatch.emplace();
    *head.ifNoneMatch += it->value();
  }
  return head;
}

Reply respond(const Router& router, const RequestHead& head, unsigned short port,
              std::string body) {
  Reply reply;
  if (!senderAllowed(head, port)) {
    errorReply(reply, "forbidden", 403);
    return reply;
  }
  // Origin form ("/path?query") as browsers send it; absolute form as a proxy
  // would, which always names a host ("http://host/..."). Other absolute
  // targets are refused unparsed: Boost.URL 1.81 fails an assertion on some
  // of them ("a:?").
  const bool originForm = head.target.starts_with('/');
  if (!originForm && !hasAuthority(head.target)) {
    errorReply(reply, "400 Bad Request", 400);
    return reply;
  }
  auto target = originForm ? boost::urls::parse_origin_form(head.target)
                           : boost::urls::parse_absolute_uri(head.target);
  if (!target) {
    errorReply(reply, "400 Bad Request", 400);
    return reply;
  }
  std::string path = target->path();
  std::string clean = cleanPath(path);
  if (clean != path) return redirect(clean, target->encoded_query(), target->has_query());

  return routeRequest(router, Request{head.method, path, std::move(body), head.ifNoneMatch});
}

Reply routeRequest(const Router& router, Request request) {
  Reply reply;
  const Route* route = router.find(request.path);
  if (route == nullptr) {
    errorReply(reply, "404 page not found", 404);
    return reply;
  }
  if (!route->takes(request.method)) {
    errorReply(reply, methodRefusal(route->methods), 405);
    return reply;
  }
  route->handler(reply, request);
  return reply;
}

}  // namespace corvalite
