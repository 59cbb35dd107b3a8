#pragma once
// The system's own name for a socket error, for people to read.

#include <string_view>

#include <boost/system/error_code.hpp>

namespace corvalite {

// The POSIX errno name ("EADDRINUSE", "EACCES") or, for the system's errors
// on Windows, the Winsock or Win32 name ("WSAEADDRINUSE", "WSAEACCES",
// "ERROR_BAD_UNIT"); "error" for a value this table does not name, and for
// other categories than the system's and the generic one.
std::string_view errorName(const boost::system::error_code& ec);

}  // namespace corvalite
