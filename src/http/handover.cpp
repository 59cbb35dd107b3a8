#include "http/handover.h"

#include <chrono>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

namespace corvalite {
namespace http = boost::beast::http;

namespace {

// Long enough for a running copy to answer; a holder that never answers
// delays the start by no more than this.
constexpr auto handoverLimit = std::chrono::seconds(2);

}  // namespace

void requestQuit(const std::string& host, unsigned short port, const std::string& target) {
  try {
    boost::asio::io_context ioc;
    boost::beast::tcp_stream stream(ioc);
    boost::system::error_code ec;
    auto address = boost::asio::ip::make_address(host, ec);
    if (ec) return;

    http::request<http::empty_body> req{http::verb::post, target, 11};
    req.set(http::field::host, host + ":" + std::to_string(port));
    req.set(http::field::content_type, "text/plain");
    req.content_length(0);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> res;

    // One deadline for connect, write and read together.
    stream.expires_after(handoverLimit);
    stream.async_connect(boost::asio::ip::tcp::endpoint(address, port), [&](auto connectEc) {
      if (connectEc) return;
      http::async_write(stream, req, [&](auto writeEc, std::size_t) {
        if (writeEc) return;
        http::async_read(stream, buffer, res, [&](auto, std::size_t) {
          boost::system::error_code ignored;
          stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        });
      });
    });
    ioc.run();
  } catch (...) {
    // The handover goes on with its listen attempts whatever happened here.
  }
}

}  // namespace corvalite
