#pragma once
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace corvalite {

// Opens, binds and listens on `endpoint` so that the port is never shared
// with another live listener: a second copy's listen fails while the first
// one runs. On POSIX the port can still be claimed again while old
// connections of an ended copy sit in TIME_WAIT.
boost::system::error_code listenExclusive(boost::asio::ip::tcp::acceptor& acceptor,
                                          const boost::asio::ip::tcp::endpoint& endpoint);

// The per-system part of listenExclusive: sets, on the open `acceptor`
// before its bind, the option that makes the address its own.
boost::system::error_code setExclusiveAddressUse(boost::asio::ip::tcp::acceptor& acceptor);

}  // namespace corvalite
