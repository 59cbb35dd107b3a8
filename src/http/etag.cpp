#include "http/etag.h"

#include <utility>

namespace corvalite {

bool tagListed(std::string_view list, std::string_view etag) {
  constexpr std::string_view blanks = " \t";
  constexpr std::string_view weak = "W/";
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view tag = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    const std::size_t first = tag.find_first_not_of(blanks);
    if (first == std::string_view::npos) continue;
    tag = tag.substr(first, tag.find_last_not_of(blanks) - first + 1);
    if (tag == "*") return true;
    if (tag.starts_with(weak)) tag.remove_prefix(weak.size());
    if (tag == etag) return true;
  }
  return false;
}

void taggedDocumentReply(Reply& reply, const Request& request, const std::string& etag,
                         std::shared_ptr<const std::string> body) {
  const bool held =
      request.method == "GET" && request.ifNoneMatch && tagListed(*request.ifNoneMatch, etag);
  reply.setHeader("Cache-Control", "no-store");
  reply.setHeader("ETag", etag);
  if (held) {
    reply.status = 304;
    return;
  }
  reply.setHeader("Content-Type", "application/json");
  reply.sharedBody = std::move(body);
}

}  // namespace corvalite
