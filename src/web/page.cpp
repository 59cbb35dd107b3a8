#include "web/page.h"

namespace corvalite {

const std::string_view indexPage = "<!doctype html><title>Corvalite Finder</title>\n";

void pageRoute(Reply& reply, const Request& request) {
  if (request.path != "/") {
    errorReply(reply, "404 page not found", 404);
    return;
  }
  reply.setHeader("Content-Type", "text/html; charset=utf-8");
  reply.setHeader("Cache-Control", "no-store");
  reply.body.assign(indexPage);
}

}  // namespace corvalite
