#pragma once
// The route table: each route answers one path exactly (case-sensitive,
// the path only), for the methods it lists. Whether a request has no route
// (404) or a method its route does not take (405) is decided once, by
// `respond`, before any handler runs.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/reply.h"

namespace corvalite {

struct Route {
  std::string path;
  // The methods it takes, compared as sent ("post" is not "POST"); none
  // listed: every method.
  std::vector<std::string> methods;
  Handler handler;

  bool takes(std::string_view method) const;
};

class Router {
 public:
  Router() = default;
  explicit Router(std::vector<Route> routes) : routes_(std::move(routes)) {}

  // Each path once: a second route for a path would never answer.
  void add(Route route);

  // The route of `path`, or nullptr.
  const Route* find(std::string_view path) const;

 private:
  std::vector<Route> routes_;
};

// The clean form of a request path: rooted, no "." or ".." segments, no
// repeated slashes; a trailing slash is kept.
std::string cleanPath(std::string_view path);

}  // namespace corvalite
