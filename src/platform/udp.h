#pragma once
// Socket tuning for multicast DNS on UDP over IPv4.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

namespace corvalite {

// Sends the socket's multicast datagrams out of the interface with address
// `ip` (4 bytes, or 16 in IPv4-mapped form) with a time-to-live of 255.
// Every failure is ignored: the socket keeps the system's default.
void setMulticastIF(boost::asio::ip::udp::socket& socket, const std::vector<std::uint8_t>& ip);

// Keeps an ICMP "port unreachable" for an earlier send from surfacing as a
// failed receive (Windows does that; elsewhere there is nothing to do).
void ignoreConnectionReset(boost::asio::ip::udp::socket& socket);

// Opens `socket` as a query socket: bound to `ip` (4 bytes) with a port the
// system picks, tuned by setMulticastIF, connection resets ignored. On
// failure `ec` is set and the socket is left closed.
bool openQuerySocket(boost::asio::ip::udp::socket& socket, const std::vector<std::uint8_t>& ip,
                     boost::system::error_code& ec);

// Opens `socket` as a listener for the multicast DNS group on the interface
// called `interfaceName`: port 5353 shared with other programs, the group
// joined on that interface, loopback of own datagrams off. On failure `ec`
// is set and the socket is left closed.
bool openMulticastListener(boost::asio::ip::udp::socket& socket, const std::string& interfaceName,
                           boost::system::error_code& ec);

}  // namespace corvalite
