#include "info/http_get.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace corvalite {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace urls = boost::urls;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

constexpr std::uint16_t defaultHTTPPort = 80;

bool isRedirect(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

class GetRequest;

// A host-name lookup on a thread of its own. getaddrinfo cannot be
// cancelled, so at the deadline the request abandons the lookup instead of
// waiting for it, and the thread then drops its answer. While `request` is
// set, the request is alive (its deadline handler holds it) and so is `io`
// (the request holds work on it).
struct NameLookup {
  std::mutex mu;
  GetRequest* request = nullptr;  // null once abandoned or answered
  asio::io_context* io = nullptr;
};

class GetRequest : public std::enable_shared_from_this<GetRequest> {
 public:
  GetRequest(asio::io_context& io, GetDone done)
      : io_(io), deadline_(io), socket_(io), done_(std::move(done)) {}

  void start(std::string_view url);

 private:
  void onDeadline(const error_code& ec);
  void connectTo();
  void lookUp(std::string host, std::string port);
  void onLookup(const error_code& ec, const tcp::resolver::results_type& results);
  void onConnect(const error_code& ec);
  void onWrite(const error_code& ec);
  void onHeader(const error_code& ec);
  void onBody(const error_code& ec);
  void finish(std::optional<GetReply> reply);
  void abandonLookup();

  asio::io_context& io_;
  asio::steady_timer deadline_;
  tcp::socket socket_;
  GetDone done_;
  bool finished_ = false;
  urls::url url_;
  int redirects_ = 0;
  http::request<http::empty_body> request_;
  beast::flat_buffer buffer_;
  std::optional<http::response_parser<http::string_body>> parser_;
  std::shared_ptr<NameLookup> lookup_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> lookupWork_;
};

void GetRequest::start(std::string_view url) {
  auto parsed = urls::parse_uri(url);
  if (!parsed) {
    asio::post(io_, [self = shared_from_this()] { self->finish(std::nullopt); });
    return;
  }
  url_ = *parsed;
  // One deadline for everything that follows, redirects included.
  deadline_.expires_after(requestLimit);
  deadline_.async_wait([self = shared_from_this()](const error_code& ec) { self->onDeadline(ec); });
  // Start from the io_context, so that `done` never runs inside get().
  asio::post(io_, [self = shared_from_this()] { self->connectTo(); });
}

void GetRequest::onDeadline(const error_code& ec) {
  if (ec || finished_) return;  // cancelled: the request ended first
  finish(std::nullopt);
}

void GetRequest::connectTo() {
  if (finished_) return;
  if (url_.scheme_id() != urls::scheme::http) return finish(std::nullopt);
  // "http://host:/" has an empty port: the default, as without one.
  const std::uint16_t port = url_.port().empty() ? defaultHTTPPort : url_.port_number();

  // Path and query; an empty path is "/".
  std::string target = url_.encoded_path().empty() ? "/" : "";
  target += std::string_view(url_.encoded_target());
  request_ = {};
  request_.method(http::verb::get);
  request_.target(target);
  request_.version(11);
  request_.set(http::field::host, url_.encoded_host_and_port());

  error_code ec;
  socket_.close(ec);
  buffer_.clear();
  switch (url_.host_type()) {
    case urls::host_type::ipv4:
      socket_.async_connect(
          tcp::endpoint(asio::ip::address_v4(url_.host_ipv4_address().to_uint()), port),
          [self = shared_from_this()](const error_code& e) { self->onConnect(e); });
      return;
    case urls::host_type::ipv6:
      socket_.async_connect(
          tcp::endpoint(asio::ip::address_v6(url_.host_ipv6_address().to_bytes()), port),
          [self = shared_from_this()](const error_code& e) { self->onConnect(e); });
      return;
    case urls::host_type::name:
      return lookUp(url_.host_name(), std::to_string(port));
    default:
      return finish(std::nullopt);
  }
}

void GetRequest::lookUp(std::string host, std::string port) {
  lookup_ = std::make_shared<NameLookup>();
  lookup_->request = this;
  lookup_->io = &io_;
  lookupWork_.emplace(io_.get_executor());  // keeps run() going until the answer is in
  try {
    std::thread([lookup = lookup_, host = std::move(host), port = std::move(port)] {
      asio::io_context local;
      tcp::resolver resolver(local);
      error_code ec;
      auto results = resolver.resolve(host, port, ec);
      std::lock_guard lock(lookup->mu);
      if (lookup->request == nullptr) return;
      asio::post(*lookup->io, [lookup, ec, results = std::move(results)] {
        GetRequest* request = nullptr;
        {
          std::lock_guard inner(lookup->mu);
          request = std::exchange(lookup->request, nullptr);
        }
        if (request != nullptr) request->onLookup(ec, results);
      });
    }).detach();
  } catch (...) {
    // No thread could be started: the request fails like any lookup.
    abandonLookup();
    asio::post(io_, [self = shared_from_this()] { self->finish(std::nullopt); });
  }
}

void GetRequest::onLookup(const error_code& ec, const tcp::resolver::results_type& results) {
  lookupWork_.reset();
  lookup_.reset();
  if (finished_) return;
  if (ec) return finish(std::nullopt);
  asio::async_connect(socket_, results,
                      [self = shared_from_this()](const error_code& e, const tcp::endpoint&) {
                        self->onConnect(e);
                      });
}

void GetRequest::onConnect(const error_code& ec) {
  if (finished_) return;
  if (ec) return finish(std::nullopt);
  http::async_write(
      socket_, request_,
      [self = shared_from_this()](const error_code& e, std::size_t) { self->onWrite(e); });
}

void GetRequest::onWrite(const error_code& ec) {
  if (finished_) return;
  if (ec) return finish(std::nullopt);
  parser_.emplace();
  parser_->body_limit(bodyLimit);
  http::async_read_header(
      socket_, buffer_, *parser_,
      [self = shared_from_this()](const error_code& e, std::size_t) { self->onHeader(e); });
}

void GetRequest::onHeader(const error_code& ec) {
  if (finished_) return;
  if (ec) return finish(std::nullopt);
  const auto& head = parser_->get();
  const auto location = head.find(http::field::location);
  // A redirect without a usable Location is an ordinary reply.
  if (isRedirect(head.result_int()) && location != head.end() && !location->value().empty()) {
    if (++redirects_ > maxRedirects) return finish(std::nullopt);
    auto ref = urls::parse_uri_reference(location->value());
    if (!ref || !url_.resolve(*ref)) return finish(std::nullopt);
    url_.remove_fragment();
    return connectTo();
  }
  http::async_read(
      socket_, buffer_, *parser_,
      [self = shared_from_this()](const error_code& e, std::size_t) { self->onBody(e); });
}

void GetRequest::onBody(const error_code& ec) {
  if (finished_) return;
  if (ec) return finish(std::nullopt);
  auto message = parser_->release();
  finish(GetReply{message.result_int(), std::move(message.body())});
}

void GetRequest::abandonLookup() {
  if (lookup_) {
    std::lock_guard lock(lookup_->mu);
    lookup_->request = nullptr;
  }
  lookup_.reset();
  lookupWork_.reset();
}

void GetRequest::finish(std::optional<GetReply> reply) {
  if (finished_) return;
  finished_ = true;
  deadline_.cancel();
  error_code ignored;
  socket_.close(ignored);  // ends any read or write still pending
  abandonLookup();
  // parser_ and buffer_ stay: a read that completed just before the
  // deadline may still be queued, and it parses into them when it runs.
  auto done = std::move(done_);
  done(std::move(reply));
}

}  // namespace

void HttpClient::get(std::string url, GetDone done) {
  std::make_shared<GetRequest>(io_, std::move(done))->start(url);
}

}  // namespace corvalite
