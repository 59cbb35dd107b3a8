// The exclusive loopback listener on Windows. Winsock lets a second socket
// bind an address that another one listens on unless the first asks for
// exclusive use, so SO_EXCLUSIVEADDRUSE is set before the bind and
// SO_REUSEADDR never is.

#include <winsock2.h>

#include <boost/asio/detail/socket_option.hpp>
#include <boost/asio/socket_base.hpp>

#include "platform/listener.h"

namespace corvalite {
namespace {

using ExclusiveAddressUse =
    boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;

}  // namespace

boost::system::error_code setExclusiveAddressUse(boost::asio::ip::tcp::acceptor& acceptor) {
  boost::system::error_code ec;
  acceptor.set_option(ExclusiveAddressUse(true), ec);
  return ec;
}

}  // namespace corvalite
