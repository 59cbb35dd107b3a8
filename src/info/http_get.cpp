#include "info/http_get.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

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

// Bytes asked of the socket per read until the header is in: a
// controller's whole reply to "/json/info" fits in one. A longer body is
// read in larger pieces, so that one near bodyLimit takes few reads.
constexpr std::size_t readChunk = 2048;
constexpr std::size_t bodyChunk = 16384;

// A response parser that keeps only what the client reads: the status, the
// first Location field and the body. Beast's own message parser stores
// every field, an allocation each, for a reply whose fields are all dropped.
class ReplyParser : public http::basic_parser<false> {
 public:
  explicit ReplyParser(std::uint64_t maxBody) { body_limit(maxBody); }

  unsigned status() const { return status_; }
  // Empty when the reply has none, or an empty one.
  std::string_view location() const { return location_; }
  std::string takeBody() { return std::move(body_); }

 private:
  void on_request_impl(http::verb, beast::string_view, beast::string_view, int,
                       error_code&) override {}
  void on_response_impl(int code, beast::string_view, int, error_code&) override {
    status_ = static_cast<unsigned>(code);
  }
  void on_field_impl(http::field name, beast::string_view, beast::string_view value,
                     error_code&) override {
    if (name == http::field::location && !haveLocation_) {
      haveLocation_ = true;
      location_.assign(value.data(), value.size());
    }
  }
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override {
    // The parser has checked the length against the limit already.
    if (length) body_.reserve(static_cast<std::size_t>(*length));
  }
  std::size_t on_body_impl(beast::string_view part, error_code&) override {
    body_.append(part.data(), part.size());
    return part.size();
  }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view part, error_code&) override {
    body_.append(part.data(), part.size());
    return part.size();
  }
  void on_finish_impl(error_code&) override {}

  unsigned status_ = 0;
  bool haveLocation_ = false;
  std::string location_;
  std::string body_;
};

// A failed connect: refused, or no way to the host (an unreachable host or
// network, or anything else that kept the connection from being made).
GetFailure connectFailure(const error_code& ec) {
  if (ec == asio::error::connection_refused) return GetFailure::refused;
  return GetFailure::unreachable;
}

// What the parser refused: a body over the limit, or bytes that are not a
// reply it reads.
GetFailure parseFailure(const error_code& ec) {
  if (ec == http::error::body_limit) return GetFailure::tooLarge;
  return GetFailure::badReply;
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

}  // namespace

// Kept on the io_context's thread only.
struct HttpClient::Open {
  std::unordered_set<GetRequest*> requests;
};

namespace {

class GetRequest : public std::enable_shared_from_this<GetRequest> {
 public:
  GetRequest(asio::io_context& io, std::shared_ptr<HttpClient::Open> open, GetDone done,
             GetOptions options)
      : io_(io),
        open_(std::move(open)),
        deadline_(io),
        socket_(io),
        done_(std::move(done)),
        options_(options) {
    open_->requests.insert(this);
  }
  ~GetRequest() { open_->requests.erase(this); }
  GetRequest(const GetRequest&) = delete;
  GetRequest& operator=(const GetRequest&) = delete;

  void start(std::string_view url);
  void cancel() { fail(GetFailure::cancelled); }

 private:
  void onDeadline(const error_code& ec);
  void connectTo();
  void lookUp(std::string host, std::string port);
  void onLookup(const error_code& ec, const tcp::resolver::results_type& results);
  void onConnect(const error_code& ec);
  void onWrite(const error_code& ec);
  void readSome();
  void onRead(const error_code& ec, std::size_t size);
  void parse();
  void onHeader();
  void onEnd(const error_code& ec);
  void finish(std::optional<GetReply> reply, GetFailure why = GetFailure::unreachable);
  void fail(GetFailure why) { finish(std::nullopt, why); }
  void abandonLookup();

  asio::io_context& io_;
  std::shared_ptr<HttpClient::Open> open_;
  asio::steady_timer deadline_;
  tcp::socket socket_;
  GetDone done_;
  const GetOptions options_;
  bool finished_ = false;
  urls::url url_;
  int redirects_ = 0;
  std::string request_;  // the request's bytes, as sent
  beast::flat_buffer buffer_;
  std::optional<ReplyParser> parser_;
  bool headerSeen_ = false;
  std::shared_ptr<NameLookup> lookup_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> lookupWork_;
};

void GetRequest::start(std::string_view url) {
  auto parsed = urls::parse_uri(url);
  if (!parsed) {
    asio::post(io_, [self = shared_from_this()] { self->fail(GetFailure::unreachable); });
    return;
  }
  url_ = *parsed;
  // One deadline for everything that follows, redirects included.
  deadline_.expires_after(options_.limit);
  deadline_.async_wait([self = shared_from_this()](const error_code& ec) { self->onDeadline(ec); });
  // Start from the io_context, so that `done` never runs inside get().
  asio::post(io_, [self = shared_from_this()] { self->connectTo(); });
}

void GetRequest::onDeadline(const error_code& ec) {
  if (ec || finished_) return;  // cancelled: the request ended first
  fail(GetFailure::timeout);
}

void GetRequest::connectTo() {
  if (finished_) return;
  if (url_.scheme_id() != urls::scheme::http) return fail(GetFailure::unreachable);
  // "http://host:/" has an empty port: the default, as without one.
  const std::uint16_t port = url_.port().empty() ? defaultHTTPPort : url_.port_number();

  // Path and query; an empty path is "/". The request carries only Host.
  request_ = "GET ";
  if (url_.encoded_path().empty()) request_ += '/';
  request_ += std::string_view(url_.encoded_target());
  request_ += " HTTP/1.1\r\nHost: ";
  request_ += std::string_view(url_.encoded_host_and_port());
  request_ += "\r\n\r\n";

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
      return fail(GetFailure::unreachable);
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
    asio::post(io_, [self = shared_from_this()] { self->fail(GetFailure::notStarted); });
  }
}

void GetRequest::onLookup(const error_code& ec, const tcp::resolver::results_type& results) {
  lookupWork_.reset();
  lookup_.reset();
  if (finished_) return;
  if (ec) return fail(GetFailure::unreachable);  // the name did not resolve
  asio::async_connect(socket_, results,
                      [self = shared_from_this()](const error_code& e, const tcp::endpoint&) {
                        self->onConnect(e);
                      });
}

void GetRequest::onConnect(const error_code& ec) {
  if (finished_) return;
  if (ec) return fail(connectFailure(ec));
  asio::async_write(
      socket_, asio::buffer(request_),
      [self = shared_from_this()](const error_code& e, std::size_t) { self->onWrite(e); });
}

void GetRequest::onWrite(const error_code& ec) {
  if (finished_) return;
  if (ec) return fail(GetFailure::cutShort);
  parser_.emplace(options_.maxBody);
  headerSeen_ = false;
  readSome();
}

void GetRequest::readSome() {
  socket_.async_read_some(buffer_.prepare(headerSeen_ ? bodyChunk : readChunk),
                          [self = shared_from_this()](const error_code& e, std::size_t size) {
                            self->onRead(e, size);
                          });
}

void GetRequest::onRead(const error_code& ec, std::size_t size) {
  if (finished_) return;
  if (ec == asio::error::eof) {
    // The end of the connection ends a body without a length; anywhere
    // else the reply is cut short.
    error_code end;
    parser_->put_eof(end);
    return onEnd(end);
  }
  if (ec) return fail(GetFailure::cutShort);
  buffer_.commit(size);
  parse();
}

// Feeds what has come to the parser; reads on while it wants more.
void GetRequest::parse() {
  for (;;) {
    error_code ec;
    const std::size_t used = parser_->put(buffer_.data(), ec);
    buffer_.consume(used);
    if (ec == http::error::need_more) break;
    if (ec) return fail(parseFailure(ec));
    if (!headerSeen_ && parser_->is_header_done()) {
      headerSeen_ = true;
      if (options_.followRedirects && isRedirect(parser_->status()) &&
          !parser_->location().empty()) {
        return onHeader();
      }
    }
    if (parser_->is_done()) return onEnd({});
    if (used == 0) break;
  }
  readSome();
}

// A redirect with a usable Location: the next hop. Without one it is an
// ordinary reply.
void GetRequest::onHeader() {
  if (++redirects_ > maxRedirects) return fail(GetFailure::tooManyRedirects);
  auto ref = urls::parse_uri_reference(parser_->location());
  if (!ref || !url_.resolve(*ref)) return fail(GetFailure::badReply);
  url_.remove_fragment();
  connectTo();
}

void GetRequest::onEnd(const error_code& ec) {
  // The connection ended before the reply did (put_eof says partial_message).
  if (ec || !parser_->is_done()) return fail(GetFailure::cutShort);
  finish(GetReply{parser_->status(), parser_->takeBody()});
}

void GetRequest::abandonLookup() {
  if (lookup_) {
    std::lock_guard lock(lookup_->mu);
    lookup_->request = nullptr;
  }
  lookup_.reset();
  lookupWork_.reset();
}

void GetRequest::finish(std::optional<GetReply> reply, GetFailure why) {
  if (finished_) return;
  finished_ = true;
  open_->requests.erase(this);
  deadline_.cancel();
  error_code ignored;
  socket_.close(ignored);  // ends any read or write still pending
  abandonLookup();
  // parser_ and buffer_ stay: a read that completed just before the
  // deadline may still be queued, and it parses into them when it runs.
  auto done = std::move(done_);
  done(GetOutcome{std::move(reply), why});
}

}  // namespace

std::string_view failureText(GetFailure why) {
  switch (why) {
    case GetFailure::timeout:
      return "timeout";
    case GetFailure::refused:
      return "refused";
    case GetFailure::unreachable:
      return "unreachable";
    case GetFailure::tooLarge:
      return "too large";
    case GetFailure::cutShort:
      return "cut short";
    case GetFailure::badReply:
      return "bad reply";
    case GetFailure::tooManyRedirects:
      return "too many redirects";
    case GetFailure::cancelled:
      return "cancelled";
    case GetFailure::notStarted:
      break;
  }
  return "not started";
}

HttpClient::HttpClient(asio::io_context& io) : io_(io), open_(std::make_shared<Open>()) {}

void HttpClient::get(std::string url, GetDone done, GetOptions options) {
  std::make_shared<GetRequest>(io_, open_, std::move(done), options)->start(url);
}

void HttpClient::cancelAll() {
  // Each cancel ends a request and takes it out of the set: walk a copy,
  // each request held while it ends.
  std::vector<std::shared_ptr<GetRequest>> open;
  open.reserve(open_->requests.size());
  for (GetRequest* r : open_->requests) open.push_back(r->shared_from_this());
  for (const auto& r : open) r->cancel();
}

}  // namespace corvalite
