/*
 * Edits a Reply's header list by name and turns a reply, even a partly filled one, into a
 * plain-text refusal.
 */
#include "http/reply.h"

#include "text/ascii.h"

#include <algorithm>

namespace corvalite {

void Reply::setHeader(std::string_view name, std::string value) {
  // Removing first leaves one entry per name, even if the earlier one differed in case.
  removeHeader(name);
  headers.emplace_back(std::string(name), std::move(value));
}

void Reply::removeHeader(std::string_view name) {
  std::erase_if(headers, [&](const auto& h) { return equalsNoCase(h.first, name); });
}

const std::string* Reply::header(std::string_view name) const {
  for (const auto& h : headers)
    if (equalsNoCase(h.first, name)) return &h.second;
  return nullptr;
}

void errorReply(Reply& reply, std::string_view message, unsigned status) {
  reply.removeHeader("Content-Length");
  reply.setHeader("Content-Type", "text/plain; charset=utf-8");
  reply.setHeader("X-Content-Type-Options", "nosniff");
  reply.status = status;
  // content() prefers `sharedBody`, which would otherwise go out instead of the message.
  reply.sharedBody.reset();
  reply.body.assign(message);
  reply.body += '\n';
}

}  // namespace corvalite
