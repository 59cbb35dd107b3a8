#include "http/server.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <thread>

#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/http/span_body.hpp>

#include "http/respond.h"
#include "platform/task.h"

namespace corvalite {
namespace http = boost::beast::http;
using boost::asio::ip::tcp;

namespace {

// Request lines and headers beyond this are refused; the page sends a few
// hundred bytes.
constexpr std::uint32_t headerLimit = 64 * 1024;
// Request bodies are read in chunks of this size; up to bodyLimit bytes are
// kept for the route (a sweep's list of addresses fits many times over),
// the rest of a longer body is read and thrown away.
constexpr std::size_t readChunk = 16 * 1024;
constexpr std::size_t bodyLimit = 256 * 1024;
// Back-off after a failed accept that may pass (out of descriptors).
constexpr auto acceptRetryFirst = std::chrono::milliseconds(5);
constexpr auto acceptRetryMax = std::chrono::seconds(1);

using Parser = http::request_parser<http::buffer_body>;

// Reads the body, whatever its size or framing, into `kept`; a body over
// bodyLimit is dropped whole and leaves `kept` empty.
bool readBody(tcp::socket& sock, boost::beast::flat_buffer& buffer, Parser& parser,
              std::string& kept) {
  std::array<char, readChunk> scratch;
  bool over = false;
  while (!parser.is_done()) {
    parser.get().body().data = scratch.data();
    parser.get().body().size = scratch.size();
    boost::system::error_code ec;
    http::read(sock, buffer, parser, ec);
    if (ec == http::error::need_buffer) ec = {};
    if (ec) return false;
    const std::size_t got = scratch.size() - parser.get().body().size;
    over = over || kept.size() + got > bodyLimit;
    if (over)
      kept.clear();
    else
      kept.append(scratch.data(), got);
  }
  return true;
}

bool sendReply(tcp::socket& sock, const Parser& parser, const Reply& reply) {
  const auto& req = parser.get();
  const std::string_view content = reply.content();
  http::response<http::span_body<const char>> res;
  res.version(req.version());
  res.result(reply.status);
  for (const auto& [name, value] : reply.headers) res.insert(name, value);
  res.body() = {content.data(), content.size()};
  res.keep_alive(req.keep_alive());
  boost::system::error_code ec;
  if (req.method() == http::verb::head) {
    res.content_length(content.size());
    http::response_serializer<http::span_body<const char>> sr{res};
    http::write_header(sock, sr, ec);
  } else {
    // A 204 carries neither a body nor a length.
    if (reply.status != 204) res.prepare_payload();
    http::write(sock, res, ec);
  }
  return !ec;
}

void sendBadRequest(tcp::socket& sock) {
  http::response<http::string_body> res{http::status::bad_request, 11};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set(http::field::connection, "close");
  res.body() = "400 Bad Request";
  res.prepare_payload();
  boost::system::error_code ec;
  http::write(sock, res, ec);
}

void serveConnection(tcp::socket sock, const Router& router, unsigned short port) {
  boost::beast::flat_buffer buffer;
  for (;;) {
    Parser parser;
    parser.header_limit(headerLimit);
    parser.body_limit(boost::none);
    boost::system::error_code ec;
    http::read_header(sock, buffer, parser, ec);
    if (ec) {
      bool closedCleanly = ec == http::error::end_of_stream || ec == boost::asio::error::eof ||
                           ec == boost::asio::error::connection_reset;
      if (!closedCleanly) sendBadRequest(sock);
      break;
    }
    if (parser.get()[http::field::expect] == "100-continue" && !parser.is_done()) {
      static constexpr std::string_view continueLine = "HTTP/1.1 100 Continue\r\n\r\n";
      boost::asio::write(sock, boost::asio::buffer(continueLine), ec);
      if (ec) break;
    }
    std::string body;
    if (!readBody(sock, buffer, parser, body)) break;
    Reply reply = respond(router, headOf(parser.get()), port, std::move(body));
    if (!sendReply(sock, parser, reply)) break;
    if (!parser.get().keep_alive()) break;
  }
  boost::system::error_code ignored;
  sock.shutdown(tcp::socket::shutdown_send, ignored);
  sock.close(ignored);
}

bool acceptMayRecover(const boost::system::error_code& ec) {
  return ec == boost::asio::error::no_descriptors || ec == boost::asio::error::no_buffer_space ||
         ec == boost::asio::error::no_memory || ec == boost::asio::error::connection_aborted ||
         ec == boost::asio::error::interrupted || ec == boost::asio::error::try_again;
}

}  // namespace

void serve(tcp::acceptor& acceptor, const Router& router) {
  boost::system::error_code ec;
  const unsigned short port = acceptor.local_endpoint(ec).port();
  auto retry = acceptRetryFirst;
  for (;;) {
    tcp::socket sock(acceptor.get_executor());
    acceptor.accept(sock, ec);
    if (ec) {
      if (!acceptMayRecover(ec)) return;
      std::this_thread::sleep_for(retry);
      retry = std::min<std::chrono::milliseconds>(retry * 2, acceptRetryMax);
      continue;
    }
    retry = acceptRetryFirst;
    // A connection's trouble ends that connection only; without a thread
    // the socket closes with the lambda.
    startDetached([s = std::move(sock), &router, port]() mutable {
      serveConnection(std::move(s), router, port);
    });
  }
}

}  // namespace corvalite
