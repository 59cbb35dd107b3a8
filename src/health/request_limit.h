#pragma once
// How long one "/json/info" request may take, whole. The info fetch holds
// every request to it (info/http_get.h), and the restart rule counts it in
// its slack (health.cpp), since a controller reads its uptime somewhere
// inside the request. It lives in the lowest room that reasons about it, so
// that the number is written once: health may use nothing above text, and
// info may use health.

#include <chrono>

namespace corvalite {

// Long enough for a controller on a busy Wi-Fi link to answer, short enough
// that an info pass of thousands ends within a few seconds of the cycle.
inline constexpr std::chrono::seconds requestLimit{2};

}  // namespace corvalite
