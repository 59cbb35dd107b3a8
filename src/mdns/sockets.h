#pragma once
// Multicast DNS sockets: the group address, the addresses to look on, and
// UDP sockets whose receive loops feed parsed records to a sink.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "mdns/codec.h"
#include "mdns/record.h"
#include "text/ipv4.h"

namespace corvalite {

// The multicast DNS group and port, 224.0.0.251:5353. Set before main runs.
extern const boost::asio::ip::udp::endpoint mdnsAddr;

// Takes the records of one datagram (never an empty list).
using RecordSink = std::function<void(const std::vector<rr>&)>;

// Told of every datagram received, with its sender's address and its
// records (maybe none: a query, or bytes that do not parse). Called on the
// receive loop's thread, before the sink.
using DatagramTap = std::function<void(IPv4 sender, const std::vector<rr>& records)>;

// A UDP socket with its receive loop on a thread of its own.
//
// Once the loop runs, the socket is touched only on that thread: sends and
// the close are posted to it. So the caller never races the loop on the
// socket object, and the close wakes the waiting receive on every system
// (a plain close from another thread does not wake a blocked recv on Linux).
class MdnsSocket {
 public:
  MdnsSocket();
  ~MdnsSocket();
  MdnsSocket(const MdnsSocket&) = delete;
  MdnsSocket& operator=(const MdnsSocket&) = delete;

  // The socket to open, bind and tune; only until start().
  boost::asio::ip::udp::socket& socket() { return sock_; }

  // Runs readLoop on a new thread. False when no thread could be had; the
  // socket is then closed.
  bool start(RecordSink sink, DatagramTap tap = {});

  // Queues one datagram to `to`; a failed send is dropped.
  void send(std::shared_ptr<const Bytes> message, const boost::asio::ip::udp::endpoint& to);

  // Datagrams the system took so far (sends that did not fail); complete
  // once close() has returned.
  std::uint64_t sent() const { return sent_.load(std::memory_order_relaxed); }

  // Closes the socket, which ends its receive loop, and waits for the
  // thread. Idempotent.
  void close() noexcept;

 private:
  boost::asio::io_context io_;
  boost::asio::ip::udp::socket sock_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::thread thread_;
  std::atomic<std::uint64_t> sent_{0};
};

// One local IPv4 address to look on; `conn` is set once its query socket
// is open.
struct ifaceSock {
  std::string name;
  IPv4 ip;
  std::uint8_t prefix = 32;  // length of the subnet mask
  std::unique_ptr<MdnsSocket> conn;
};

// Every usable IPv4 address (up, not loopback, multicast-capable interface;
// listed with a mask; not 169.254.0.0/16), in the system's order.
std::vector<ifaceSock> usableInterfaces();

// Receives datagrams on `socket` into one 9000-byte buffer, parses each and
// hands every non-empty record list to `sink`, until a receive fails
// (closing the socket is the usual way); `tap`, when set, is told of every
// datagram first. Runs the receive chain on `io`, which the caller must not
// run elsewhere; returns when `io` runs out of work.
void readLoop(boost::asio::io_context& io, boost::asio::ip::udp::socket& socket,
              const RecordSink& sink, const DatagramTap& tap = {});

}  // namespace corvalite
