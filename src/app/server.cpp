#include "app/server.h"

#include <array>
#include <chrono>
#include <thread>

#include <boost/asio/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/pchars.hpp>

namespace corvalite {
namespace http = boost::beast::http;
using boost::asio::ip::tcp;

namespace {

// Request lines and headers beyond this are refused; the page sends a few
// hundred bytes.
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
// Request bodies are read and thrown away in chunks of this size.
constexpr std::size_t kDiscardChunk = 16 * 1024;
// Back-off after a failed accept that may pass (out of descriptors).
constexpr auto kAcceptRetryFirst = std::chrono::milliseconds(5);
constexpr auto kAcceptRetryMax = std::chrono::seconds(1);

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

// A browser on another site must not read or drive the tool: only requests
// addressed to our own loopback address, or from our own page, are served.
bool senderAllowed(const RequestHead& head, unsigned short port) {
  const std::string suffix = ":" + std::to_string(port);
  if (head.duplicateHost) return false;
  if (head.host) {
    const std::string& h = *head.host;
    if (!equalsNoCase(h, "127.0.0.1" + suffix) && !equalsNoCase(h, "localhost" + suffix))
      return false;
  }
  if (head.origin) {
    const std::string& o = *head.origin;
    if (!equalsNoCase(o, "http://127.0.0.1" + suffix) &&
        !equalsNoCase(o, "http://localhost" + suffix))
      return false;
  }
  return true;
}

// "scheme://" at the start of an absolute target.
bool hasAuthority(std::string_view target) {
  const size_t colon = target.find(':');
  return colon != std::string_view::npos && target.substr(colon + 1).starts_with("//");
}

Reply redirect(const std::string& path, std::string_view encodedQuery, bool hasQuery) {
  std::string location = boost::urls::encode(path, boost::urls::pchars + '/');
  if (hasQuery) {
    location += '?';
    location += encodedQuery;
  }
  Reply reply;
  reply.status = 301;
  reply.setHeader("Location", std::move(location));
  return reply;
}

}  // namespace

RequestHead headOf(const http::request_header<>& msg) {
  RequestHead head;
  head.method = std::string(msg.method_string());
  head.target = std::string(msg.target());
  auto hosts = msg.equal_range(http::field::host);
  for (auto it = hosts.first; it != hosts.second; ++it) {
    if (head.host) head.duplicateHost = true;
    head.host = std::string(it->value());
  }
  if (auto it = msg.find(http::field::origin); it != msg.end())
    head.origin = std::string(it->value());
  return head;
}

Reply respond(const Router& router, const RequestHead& head, unsigned short port) {
  Reply reply;
  if (!senderAllowed(head, port)) {
    errorReply(reply, "forbidden", 403);
    return reply;
  }
  // Origin form ("/path?query") as browsers send it; absolute form as a proxy
  // would, which always names a host ("http://host/..."). Other absolute
  // targets are refused unparsed: Boost.URL 1.81 fails an assertion on some
  // of them ("a:?").
  const bool originForm = head.target.starts_with('/');
  if (!originForm && !hasAuthority(head.target)) {
    errorReply(reply, "400 Bad Request", 400);
    return reply;
  }
  auto target = originForm ? boost::urls::parse_origin_form(head.target)
                           : boost::urls::parse_absolute_uri(head.target);
  if (!target) {
    errorReply(reply, "400 Bad Request", 400);
    return reply;
  }
  std::string path = target->path();
  std::string clean = cleanPath(path);
  if (clean != path) return redirect(clean, target->encoded_query(), target->has_query());

  const Handler* handler = router.match(path);
  if (handler == nullptr) {
    errorReply(reply, "404 page not found", 404);
    return reply;
  }
  (*handler)(reply, Request{head.method, path});
  return reply;
}

namespace {

using Parser = http::request_parser<http::buffer_body>;

// Reads the body, whatever its size or framing, and drops it.
bool discardBody(tcp::socket& sock, boost::beast::flat_buffer& buffer, Parser& parser) {
  std::array<char, kDiscardChunk> scratch;
  while (!parser.is_done()) {
    parser.get().body().data = scratch.data();
    parser.get().body().size = scratch.size();
    boost::system::error_code ec;
    http::read(sock, buffer, parser, ec);
    if (ec == http::error::need_buffer) ec = {};
    if (ec) return false;
  }
  return true;
}

bool sendReply(tcp::socket& sock, const Parser& parser, Reply reply) {
  const unsigned status = reply.status;
  const auto& req = parser.get();
  http::response<http::string_body> res;
  res.version(req.version());
  res.result(reply.status);
  for (auto& [name, value] : reply.headers) res.insert(name, value);
  res.body() = std::move(reply.body);
  res.keep_alive(req.keep_alive());
  boost::system::error_code ec;
  if (req.method() == http::verb::head) {
    res.content_length(res.body().size());
    http::response_serializer<http::string_body> sr{res};
    http::write_header(sock, sr, ec);
  } else {
    // A 204 carries neither a body nor a length.
    if (status != 204) res.prepare_payload();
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
    parser.header_limit(kHeaderLimit);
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
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      boost::asio::write(sock, boost::asio::buffer(kContinue), ec);
      if (ec) break;
    }
    if (!discardBody(sock, buffer, parser)) break;
    Reply reply = respond(router, headOf(parser.get()), port);
    if (!sendReply(sock, parser, std::move(reply))) break;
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
  auto retry = kAcceptRetryFirst;
  for (;;) {
    tcp::socket sock(acceptor.get_executor());
    acceptor.accept(sock, ec);
    if (ec) {
      if (!acceptMayRecover(ec)) return;
      std::this_thread::sleep_for(retry);
      retry = std::min<std::chrono::milliseconds>(retry * 2, kAcceptRetryMax);
      continue;
    }
    retry = kAcceptRetryFirst;
    try {
      std::thread([s = std::move(sock), &router, port]() mutable {
        try {
          serveConnection(std::move(s), router, port);
        } catch (...) {
          // A connection's trouble ends that connection only.
        }
      }).detach();
    } catch (...) {
      // No thread to be had: the socket closes with the lambda.
    }
  }
}

}  // namespace corvalite
