// Names of the errors that opening, binding and tuning a socket give.

#include "platform/error_name.h"

#include <array>
#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#include <winsock2.h>
#endif

namespace corvalite {
namespace {

// Turns a Boost error code into the spelling of the matching errno, Winsock or Win32 macro.
// Constant tables pair each number with its name; the category of the error code picks the table,
// and a linear search through it gives the name or a fallback word. On Windows the system category
// has its own table, because its numbers differ from the errno ones; elsewhere both categories
// share one. The names are views of string literals, so a result stays valid after the error code
// is gone.
struct Named {
  int code;
  std::string_view name;
};

// #code takes the argument as written, before macro expansion, so EACCES is stored as its number
// beside the text "EACCES". Passing it through a second macro first would store the digits as the
// name.
#define CORVALITE_NAMED(code) \
  Named {                     \
    code, #code               \
  }

// errno values: the generic category everywhere, the system's on POSIX.
constexpr std::array errnoNames = {
    CORVALITE_NAMED(EADDRINUSE),   CORVALITE_NAMED(EACCES),          CORVALITE_NAMED(EADDRNOTAVAIL),
    CORVALITE_NAMED(ENODEV),       CORVALITE_NAMED(EPERM),           CORVALITE_NAMED(ENOBUFS),
    CORVALITE_NAMED(EINVAL),       CORVALITE_NAMED(ENOMEM),          CORVALITE_NAMED(EMFILE),
    CORVALITE_NAMED(ENFILE),       CORVALITE_NAMED(ENETDOWN),        CORVALITE_NAMED(ENETUNREACH),
    CORVALITE_NAMED(EHOSTUNREACH), CORVALITE_NAMED(ECONNREFUSED),    CORVALITE_NAMED(EAFNOSUPPORT),
    CORVALITE_NAMED(ENOPROTOOPT),  CORVALITE_NAMED(EAGAIN),          CORVALITE_NAMED(EBADF),
    CORVALITE_NAMED(ENOTSOCK),     CORVALITE_NAMED(EINTR),           CORVALITE_NAMED(EOPNOTSUPP),
    CORVALITE_NAMED(ENXIO),        CORVALITE_NAMED(EPROTONOSUPPORT),
};

#ifdef _WIN32
// The system's values on Windows: Winsock's, and the Win32 ones that Asio
// uses for some of its errors (no_such_device, operation_not_permitted).
constexpr std::array systemNames = {
    CORVALITE_NAMED(WSAEADDRINUSE),
    CORVALITE_NAMED(WSAEACCES),
    CORVALITE_NAMED(WSAEADDRNOTAVAIL),
    CORVALITE_NAMED(WSAENOBUFS),
    CORVALITE_NAMED(WSAEINVAL),
    CORVALITE_NAMED(WSAEMFILE),
    CORVALITE_NAMED(WSAENETDOWN),
    CORVALITE_NAMED(WSAENETUNREACH),
    CORVALITE_NAMED(WSAEHOSTUNREACH),
    CORVALITE_NAMED(WSAECONNREFUSED),
    CORVALITE_NAMED(WSAEAFNOSUPPORT),
    CORVALITE_NAMED(WSAEPROTONOSUPPORT),
    CORVALITE_NAMED(WSAENOPROTOOPT),
    CORVALITE_NAMED(WSAEWOULDBLOCK),
    CORVALITE_NAMED(WSAENOTSOCK),
    CORVALITE_NAMED(WSAEINTR),
    CORVALITE_NAMED(WSAEOPNOTSUPP),
    CORVALITE_NAMED(WSANOTINITIALISED),
    CORVALITE_NAMED(ERROR_BAD_UNIT),
    CORVALITE_NAMED(ERROR_ACCESS_DENIED),
    CORVALITE_NAMED(ERROR_NOT_ENOUGH_MEMORY),
};
#else
// A reference, not a copy: off Windows the system category uses errno numbers too.
constexpr const auto& systemNames = errnoNames;
#endif

#undef CORVALITE_NAMED

template <typename Table>
std::string_view lookUp(const Table& table, int code) {
  // The first match wins, so entries that share a number on some platform still compile, which
  // case labels in a switch would not.
  for (const Named& entry : table)
    if (entry.code == code) return entry.name;
  return "error";
}

}  // namespace

std::string_view errorName(const boost::system::error_code& ec) {
  // The category must be checked before the number: on Windows, generic 13 is EACCES, while system
  // 13 is not in the table and gives "error"; there the access error is 10013, WSAEACCES.
  if (ec.category() == boost::system::system_category()) return lookUp(systemNames, ec.value());
  if (ec.category() == boost::system::generic_category()) return lookUp(errnoNames, ec.value());
  return "error";
}

}  // namespace corvalite
