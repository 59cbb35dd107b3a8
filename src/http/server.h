#pragma once
// The local HTTP/1.1 server: a thread per connection, the requests of one
// connection served in order, keep-alive, no time limits. What each request
// gets is decided by `respond` (http/respond.h).

#include <boost/asio/ip/tcp.hpp>

#include "http/router.h"

namespace corvalite {

// Accepts and serves connections until accepting fails for good.
void serve(boost::asio::ip::tcp::acceptor& acceptor, const Router& router);

}  // namespace corvalite
