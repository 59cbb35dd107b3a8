#pragma once
// The process's limit on open descriptors, which bounds how many
// connections the tool can hold at once.

#include <cstdint>
#include <optional>

namespace corvalite {

// Raises the soft limit on open files to the hard one, so that a large
// network does not run the info pass out of descriptors. Best effort: a
// failure leaves the limit as it was. Nothing to do on Windows, whose
// sockets have no such limit.
void raiseOpenFilesLimit();

// The soft limit on open files, or none when the process has no such limit
// (Windows, or an unlimited one) or it cannot be read.
std::optional<std::uint64_t> openFilesLimit();

}  // namespace corvalite
