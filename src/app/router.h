#pragma once
// The route table: a pattern ending in "/" matches its whole subtree, any
// other pattern exactly one path, and the longest match wins. Matching is
// case-sensitive and sees only the path.

#include <string>
#include <string_view>
#include <vector>

#include "app/reply.h"

namespace corvalite {

class Router {
 public:
  void add(std::string pattern, Handler handler);

  // The handler of the longest pattern that matches `path`, or nullptr.
  const Handler* match(std::string_view path) const;

 private:
  struct Route {
    std::string pattern;
    Handler handler;
  };
  std::vector<Route> routes_;
};

// The clean form of a request path: rooted, no "." or ".." segments, no
// repeated slashes; a trailing slash is kept.
std::string cleanPath(std::string_view path);

}  // namespace corvalite
