#pragma once
// What a route handler sees of a request, and the reply it fills in. The
// HTTP server turns the Reply into the wire form once the handler returns.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvalite {

struct Request {
  std::string method;                        // as sent, case kept ("POST", "post", ...)
  std::string path;                          // decoded path, without the query
  std::string body;                          // empty when none, or over the server's limit
  std::optional<std::string> ifNoneMatch{};  // If-None-Match, when present
};

struct Reply {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Bytes kept by someone else (the devices document cache), sent in place
  // of `body` when set: a document of megabytes is not copied per request.
  std::shared_ptr<const std::string> sharedBody{};

  // What goes out as the body.
  std::string_view content() const { return sharedBody ? *sharedBody : body; }

  // Header names compare without regard to case.
  void setHeader(std::string_view name, std::string value);
  void removeHeader(std::string_view name);
  const std::string* header(std::string_view name) const;
};

using Handler = std::function<void(Reply&, const Request&)>;

// The one form in which routes refuse a request: plain text, the message and
// a line feed, with `status`.
void errorReply(Reply& reply, std::string_view message, unsigned status);

}  // namespace corvalite
