#pragma once
#include <string>

namespace corvalite {

// Asks whoever holds our port to quit: one POST with an empty body, content
// type "text/plain", to `target` at `host`:`port`. The reply and every error are ignored; the
// whole exchange is bounded so that a holder that never answers cannot hold
// up the start.
void requestQuit(const std::string& host, unsigned short port, const std::string& target);

}  // namespace corvalite
