#include "platform/error_name.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <boost/asio/error.hpp>

namespace corvalite {
namespace {

// The names a user may read in the network check, as the system's own
// (POSIX here; the Windows build names Winsock's values).
TEST(ErrorName, SystemAndGenericErrorsByName) {
  namespace error = boost::asio::error;
  using boost::system::error_code;
  const struct {
    error_code ec;
    const char* want;
  } cases[] = {
      {error::address_in_use, "EADDRINUSE"},
      {error::access_denied, "EACCES"},
      {error_code(EADDRNOTAVAIL, boost::system::system_category()), "EADDRNOTAVAIL"},
      {error::no_such_device, "ENODEV"},
      {error::no_permission, "EPERM"},
      {error::no_buffer_space, "ENOBUFS"},
      {error::invalid_argument, "EINVAL"},
      {error::network_unreachable, "ENETUNREACH"},
      {boost::system::errc::make_error_code(boost::system::errc::resource_unavailable_try_again),
       "EAGAIN"},
      {error_code(4242, boost::system::system_category()), "error"},
      {error::eof, "error"},  // asio's own category: no system name
  };
  for (const auto& c : cases) EXPECT_EQ(errorName(c.ec), c.want) << c.ec.message();
}

}  // namespace
}  // namespace corvalite
