#pragma once
#include <string_view>

#include "app/reply.h"

namespace corvalite {

// The page, compiled into the program.
extern const std::string_view indexPage;

// "/": the page for exactly "/", any method; 404 for every other path.
void pageRoute(Reply& reply, const Request& request);

}  // namespace corvalite
