// The query socket, the same on every system: what differs per system is in
// setMulticastIF and ignoreConnectionReset (udp_posix.cpp, udp_windows.cpp).

#include "platform/udp.h"

namespace corvalite {

boost::system::error_code openQuerySocket(boost::asio::ip::udp::socket& socket, IPv4 ip) {
  namespace asioip = boost::asio::ip;
  boost::system::error_code ec;
  socket.open(asioip::udp::v4(), ec);
  if (!ec) socket.bind(asioip::udp::endpoint(asioip::address_v4(ip.number()), 0), ec);
  if (ec) {
    boost::system::error_code ignored;
    socket.close(ignored);
    return ec;
  }
  ignoreConnectionReset(socket);
  setMulticastIF(socket, ip);
  return {};
}

}  // namespace corvalite
