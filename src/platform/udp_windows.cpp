// Multicast DNS socket tuning on Windows.

// winsock2.h must come before the headers that build on it.
#include <winsock2.h>

#include <mstcpip.h>
#include <ws2tcpip.h>

#include <cstring>

#include <boost/asio/ip/multicast.hpp>

#include "platform/interfaces.h"
#include "platform/udp.h"

namespace corvalite {
namespace {

// Winsock's numbers for IP_MULTICAST_IF and IP_MULTICAST_TTL at IPPROTO_IP.
constexpr int ipLevel = 0;
constexpr int multicastInterfaceOption = 9;
constexpr int multicastTTLOption = 10;
// Winsock reads this option as a DWORD, and setMulticastIF passes its address and size straight to
// setsockopt, so the type matters as much as the value.
constexpr DWORD multicastTTL = 255;

}  // namespace

void setMulticastIF(boost::asio::ip::udp::socket& socket, IPv4 ip) {
  // A closed socket has no valid handle to pass on, so the call does nothing.
  if (!socket.is_open()) return;
  const std::array<std::uint8_t, 4> address = ip.bytes();
  const SOCKET handle = socket.native_handle();
  setsockopt(handle, ipLevel, multicastInterfaceOption,
             reinterpret_cast<const char*>(address.data()), static_cast<int>(address.size()));
  setsockopt(handle, ipLevel, multicastTTLOption, reinterpret_cast<const char*>(&multicastTTL),
             static_cast<int>(sizeof multicastTTL));
}

void ignoreConnectionReset(boost::asio::ip::udp::socket& socket) {
  if (!socket.is_open()) return;
  // FALSE turns the reset reports off.
  BOOL report = FALSE;
  DWORD returned = 0;
  // With no overlapped structure given, Winsock requires a place for the byte count, so `returned`
  // is passed though nobody reads it.
  WSAIoctl(socket.native_handle(), SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned,
           nullptr, nullptr);
}

boost::system::error_code openMulticastListener(boost::asio::ip::udp::socket& socket,
                                                const std::string& interfaceName,
                                                const boost::asio::ip::udp::endpoint& group) {
  namespace ip = boost::asio::ip;
  boost::system::error_code ec;
  // Checked before the socket is opened, so there is nothing to close here; it also keeps to_v4
  // below from throwing on an IPv6 group.
  if (!group.address().is_v4()) return boost::asio::error::address_family_not_supported;
  const auto found = interfaceAddressByName(interfaceName);
  if (!found) return boost::asio::error::no_such_device;
  const ip::address_v4 local(found->number());

  // Each later step runs only while `ec` is clear, so the first failure skips the rest and is the
  // error returned.
  socket.open(ip::udp::v4(), ec);
  // Windows' own mDNS service holds port 5353 too: share it.
  if (!ec) socket.set_option(ip::udp::socket::reuse_address(true), ec);
  // Address reuse has to be set before this bind to count for it.
  if (!ec) socket.bind(ip::udp::endpoint(ip::address_v4::any(), group.port()), ec);
  if (!ec) socket.set_option(ip::multicast::outbound_interface(local), ec);
  if (!ec) socket.set_option(ip::multicast::enable_loopback(false), ec);
  if (!ec) socket.set_option(ip::multicast::join_group(group.address().to_v4(), local), ec);
  if (ec) {
    // A code of its own, so that closing cannot overwrite the error in `ec`.
    boost::system::error_code ignored;
    socket.close(ignored);
    return ec;
  }
  ignoreConnectionReset(socket);
  return {};
}

}  // namespace corvalite
