#include "mdns/sockets.h"

#include <span>
#include <utility>

#include <boost/asio/post.hpp>

#include "platform/interfaces.h"

namespace corvalite {

namespace asio = boost::asio;
using boost::system::error_code;

const asio::ip::udp::endpoint mdnsAddr(asio::ip::make_address_v4("224.0.0.251"), 5353);

namespace {

// Large enough for any datagram on an Ethernet jumbo frame.
constexpr std::size_t receiveBufferSize = 9000;
// What the system may queue for a socket while its loop merges: many
// controllers answer a query at once, and the default queue drops a burst
// of a few hundred answers.
constexpr int systemQueueBytes = 1 << 20;

// The receive chain of one socket: one buffer for its whole life, one
// pending receive at a time.
class ReceiveChain {
 public:
  ReceiveChain(asio::ip::udp::socket& socket, const RecordSink& sink, const DatagramTap& tap)
      : socket_(socket), sink_(sink), tap_(tap), buffer_(receiveBufferSize) {}

  void next() {
    socket_.async_receive_from(
        asio::buffer(buffer_), sender_,
        [this](const error_code& ec, std::size_t size) { received(ec, size); });
  }

 private:
  void received(const error_code& ec, std::size_t size) {
    // Windows reports a datagram longer than the buffer as message_size
    // (Linux cuts it silently); either way the part that fits is parsed.
    if (ec && ec != asio::error::message_size) return;
    deliver(size);
    next();
  }

  // Trouble with one datagram, even running out of memory, drops only it.
  void deliver(std::size_t size) {
    try {
      ParseResult parsed = parseMessage(std::span<const std::uint8_t>(buffer_.data(), size));
      if (tap_ && sender_.address().is_v4())
        tap_(IPv4(sender_.address().to_v4().to_uint()), parsed.records);
      if (!parsed.records.empty()) sink_(parsed.records);
    } catch (...) {
    }
  }

  asio::ip::udp::socket& socket_;
  const RecordSink& sink_;
  const DatagramTap& tap_;
  std::vector<std::uint8_t> buffer_;
  asio::ip::udp::endpoint sender_;  // of the datagram in buffer_
};

}  // namespace

void readLoop(asio::io_context& io, asio::ip::udp::socket& socket, const RecordSink& sink,
              const DatagramTap& tap) {
  ReceiveChain chain(socket, sink, tap);
  chain.next();
  io.run();
}

MdnsSocket::MdnsSocket() : sock_(io_) {}

MdnsSocket::~MdnsSocket() {
  close();
}

bool MdnsSocket::start(RecordSink sink, DatagramTap tap) {
  error_code ignored;
  sock_.set_option(asio::socket_base::receive_buffer_size(systemQueueBytes), ignored);
  work_.emplace(io_.get_executor());
  try {
    thread_ = std::thread([this, sink = std::move(sink), tap = std::move(tap)] {
      try {
        readLoop(io_, sock_, sink, tap);
      } catch (...) {
      }
    });
  } catch (...) {
    work_.reset();
    sock_.close(ignored);
    return false;
  }
  return true;
}

void MdnsSocket::send(std::shared_ptr<const Bytes> message, const asio::ip::udp::endpoint& to) {
  asio::post(io_, [this, message = std::move(message), to] {
    error_code ec;
    sock_.send_to(asio::buffer(*message), to, 0, ec);
    if (!ec) sent_.fetch_add(1, std::memory_order_relaxed);
  });
}

void MdnsSocket::close() noexcept {
  if (thread_.joinable()) {
    // Sends queued before this still go out; the close then cancels the
    // pending receive, which ends the chain, and the released work guard
    // lets the loop return.
    try {
      asio::post(io_, [this] {
        error_code ignored;
        sock_.close(ignored);
        work_.reset();
      });
    } catch (...) {
      io_.stop();  // no memory for the handler: drop the queue instead
    }
    thread_.join();
  }
  work_.reset();
  error_code ignored;
  sock_.close(ignored);
}

std::vector<ifaceSock> usableInterfaces() {
  std::vector<ifaceSock> out;
  for (InterfaceAddress& entry : usableInterfaceAddresses())
    out.push_back({std::move(entry.name), entry.ip, entry.prefix, nullptr});
  return out;
}

}  // namespace corvalite
