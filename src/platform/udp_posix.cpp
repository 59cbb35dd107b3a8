// Multicast DNS socket tuning on POSIX systems (Linux in practice).

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include <boost/asio/ip/multicast.hpp>

#include "platform/udp.h"

namespace corvalite {
namespace {

constexpr int multicastTTL = 255;

boost::system::error_code lastError() {
  return {errno, boost::system::system_category()};
}

boost::system::error_code setRaw(int fd, int option, const void* value, socklen_t size) {
  if (setsockopt(fd, IPPROTO_IP, option, value, size) != 0) return lastError();
  return {};
}

// Port 5353 shared with other programs (avahi-daemon holds it with
// SO_REUSEADDR too), bound to the wildcard address.
void bindShared(boost::asio::ip::udp::socket& socket, unsigned short port,
                boost::system::error_code& ec) {
  namespace ip = boost::asio::ip;
  socket.set_option(ip::udp::socket::reuse_address(true), ec);
#ifdef IP_MULTICAST_ALL
  // A wildcard-bound socket on Linux otherwise receives every group that any
  // socket of the host joined, on any interface; with this off it gets only
  // the group on the one interface it joined below.
  if (!ec) {
    const int all = 0;
    ec = setRaw(socket.native_handle(), IP_MULTICAST_ALL, &all, sizeof all);
  }
#endif
  if (!ec) socket.bind(ip::udp::endpoint(ip::address_v4::any(), port), ec);
}

// Outgoing interface and membership, both by interface index so that an
// interface's second address or an address shared by two interfaces makes
// no difference.
void joinOn(boost::asio::ip::udp::socket& socket, unsigned index,
            const boost::asio::ip::address_v4& group, boost::system::error_code& ec) {
  ip_mreqn request{};
  request.imr_ifindex = static_cast<int>(index);
  ec = setRaw(socket.native_handle(), IP_MULTICAST_IF, &request, sizeof request);
  if (!ec) socket.set_option(boost::asio::ip::multicast::enable_loopback(false), ec);
  if (ec) return;
  request.imr_multiaddr.s_addr = htonl(group.to_uint());
  ec = setRaw(socket.native_handle(), IP_ADD_MEMBERSHIP, &request, sizeof request);
}

}  // namespace

void setMulticastIF(boost::asio::ip::udp::socket& socket, IPv4 ip) {
  if (!socket.is_open()) return;
  in_addr address{};
  address.s_addr = htonl(ip.number());
  const int handle = socket.native_handle();
  setsockopt(handle, IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof address);
  setsockopt(handle, IPPROTO_IP, IP_MULTICAST_TTL, &multicastTTL, sizeof multicastTTL);
}

// Unconnected UDP sockets on POSIX never report an earlier ICMP error on receive.
void ignoreConnectionReset(boost::asio::ip::udp::socket&) {}

boost::system::error_code openMulticastListener(boost::asio::ip::udp::socket& socket,
                                                const std::string& interfaceName,
                                                const boost::asio::ip::udp::endpoint& group) {
  boost::system::error_code ec;
  if (!group.address().is_v4()) return boost::asio::error::address_family_not_supported;
  const unsigned index = if_nametoindex(interfaceName.c_str());
  if (index == 0) return boost::asio::error::no_such_device;
  socket.open(boost::asio::ip::udp::v4(), ec);
  if (!ec) bindShared(socket, group.port(), ec);
  if (!ec) joinOn(socket, index, group.address().to_v4(), ec);
  if (ec) {
    boost::system::error_code ignored;
    socket.close(ignored);
  }
  return ec;
}

}  // namespace corvalite
