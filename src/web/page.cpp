/*
 * Answers exactly "/" with the compiled-in page and its policy, any other path with a 404.
 */
#include "web/page.h"

#include <string>

namespace corvalite {

void pageRoute(Reply& reply, const Request& request) {
  if (request.path != "/") {
    errorReply(reply, "404 page not found", 404);
    return;
  }
  reply.status = 200;
  reply.setHeader("Content-Type", "text/html; charset=utf-8");
  // Browsers keep no copy, so a reload shows the running executable's page.
  reply.setHeader("Cache-Control", "no-store");
  reply.setHeader("Content-Security-Policy", std::string(indexPagePolicy));
  reply.body.assign(indexPage);
}

}  // namespace corvalite
