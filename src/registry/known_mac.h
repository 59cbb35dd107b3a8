#pragma once
// The MAC that the rules compare for a Device: the one it announces itself,
// else the one its info reply gave.

#include <string>
#include <string_view>

#include "registry/device.h"

namespace corvalite {

// The device's MAC as the health rules compare it: the value of its "mac="
// TXT string (each host announces its own), else the one /json/info gave;
// normalMAC'd, empty when neither.
std::string knownMAC(const Device& d);

// The text knownMAC normalizes, as a view of `d`'s own strings: a copy under
// `mu` takes it, and normalizes outside.
std::string_view knownMACText(const Device& d);

}  // namespace corvalite
