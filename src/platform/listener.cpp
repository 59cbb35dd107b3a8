// The exclusive listener, the same on every system: the socket option that
// keeps a second live listener off the address differs per system
// (listener_posix.cpp, listener_windows.cpp).

#include "platform/listener.h"

namespace corvalite {

boost::system::error_code listenExclusive(boost::asio::ip::tcp::acceptor& acceptor,
                                          const boost::asio::ip::tcp::endpoint& endpoint) {
  boost::system::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return ec;
  ec = setExclusiveAddressUse(acceptor);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
  if (ec) {
    boost::system::error_code ignored;
    acceptor.close(ignored);
  }
  return ec;
}

}  // namespace corvalite
