#pragma once
#include <string>

namespace corvalite {

// Hands `url` to the system's handler for web addresses, which opens it in
// the user's default browser. Not waited for; a failure is ignored.
void openBrowser(const std::string& url);

}  // namespace corvalite
