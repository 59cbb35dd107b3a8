/*
 * Finds a route by scanning the table in the order routes were added, and cleans a path by
 * splitting it at slashes and rebuilding it.
 */
#include "http/router.h"

#include <algorithm>
#include <utility>

namespace corvalite {

bool Route::takes(std::string_view method) const {
  return methods.empty() || std::find(methods.begin(), methods.end(), method) != methods.end();
}

void Router::add(Route route) {
  routes_.push_back(std::move(route));
}

// The pointer is into routes_, so a later add may leave it dangling.
const Route* Router::find(std::string_view path) const {
  for (const Route& route : routes_)
    if (route.path == path) return &route;
  return nullptr;
}

namespace {

// Lexical clean of a rooted path: the result starts with "/" and has no
// empty, "." or ".." segments.
std::string cleanRooted(std::string_view path) {
  std::vector<std::string_view> segments;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view seg = path.substr(pos, end - pos);
    if (seg == "..") {
      // At the root there is nothing to drop: "/../a" becomes "/a".
      if (!segments.empty()) segments.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segments.push_back(seg);
    }
    pos = end + 1;
  }
  std::string out;
  for (auto seg : segments) {
    out += '/';
    out += seg;
  }
  return out.empty() ? "/" : out;
}

}  // namespace

std::string cleanPath(std::string_view path) {
  if (path.empty()) return "/";
  std::string rooted;
  if (path.front() != '/') rooted = '/';
  rooted += path;
  std::string clean = cleanRooted(rooted);
  // cleanRooted loses the trailing slash, so it is put back: "a//b/" gives "/a/b/", while "/a/../"
  // stays "/" rather than "//".
  if (rooted.back() == '/' && clean != "/") clean += '/';
  return clean;
}

}  // namespace corvalite
