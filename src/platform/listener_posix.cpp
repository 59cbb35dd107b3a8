#include "platform/listener.h"

namespace corvalite {

// On POSIX, SO_REUSEADDR only lets us bind over TIME_WAIT leftovers; a
// second live listener on the same address is still refused.
boost::system::error_code setExclusiveAddressUse(boost::asio::ip::tcp::acceptor& acceptor) {
  boost::system::error_code ec;
  acceptor.set_option(boost::asio::socket_base::reuse_address(true), ec);
  return ec;
}

}  // namespace corvalite
