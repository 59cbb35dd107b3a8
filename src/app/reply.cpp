/*
 * Keeps a reply's headers as a list in which names match regardless of case, and turns a reply
 * into a plain-text error.
 */
#include "app/reply.h"

#include <algorithm>
#include <cctype>

namespace corvalite {
namespace {

bool sameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

void Reply::setHeader(std::string_view name, std::string value) {
  // Dropping the old entries first leaves one entry per name, whatever case it was set in.
  removeHeader(name);
  headers.emplace_back(std::string(name), std::move(value));
}

void Reply::removeHeader(std::string_view name) {
  std::erase_if(headers, [&](const auto& h) { return sameName(h.first, name); });
}

const std::string* Reply::header(std::string_view name) const {
  for (const auto& h : headers)
    if (sameName(h.first, name)) return &h.second;
  return nullptr;
}

void errorReply(Reply& reply, std::string_view message, unsigned status) {
  // A length set for an earlier body would no longer fit the message written below.
  reply.removeHeader("Content-Length");
  reply.setHeader("Content-Type", "text/plain; charset=utf-8");
  reply.setHeader("X-Content-Type-Options", "nosniff");
  reply.status = status;
  reply.body.assign(message);
  reply.body += '\n';
}

}  // namespace corvalite
