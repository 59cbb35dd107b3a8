#pragma once
// Socket tuning for multicast DNS on UDP over IPv4.

#include <string>

#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

#include "text/ipv4.h"

namespace corvalite {

// Sends the socket's multicast datagrams out of the interface with address
// `ip` with a time-to-live of 255. Every failure is ignored: the socket
// keeps the system's default.
void setMulticastIF(boost::asio::ip::udp::socket& socket, IPv4 ip);

// Keeps an ICMP "port unreachable" for an earlier send from surfacing as a
// failed receive (Windows does that; elsewhere there is nothing to do).
void ignoreConnectionReset(boost::asio::ip::udp::socket& socket);

// Opens `socket` as a query socket: bound to `ip` with a port the system
// picks, tuned by setMulticastIF, connection resets ignored. On failure
// returns the error and leaves the socket closed.
boost::system::error_code openQuerySocket(boost::asio::ip::udp::socket& socket, IPv4 ip);

// Opens `socket` as a listener for the IPv4 multicast `group` on the
// interface called `interfaceName`: the group's port shared with other
// programs, the group joined on that interface, loopback of own datagrams
// off. On failure returns the error and leaves the socket closed.
boost::system::error_code openMulticastListener(boost::asio::ip::udp::socket& socket,
                                                const std::string& interfaceName,
                                                const boost::asio::ip::udp::endpoint& group);

}  // namespace corvalite
