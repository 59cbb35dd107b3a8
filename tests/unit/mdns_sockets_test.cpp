/*
 * Runs the multicast DNS sockets against real UDP traffic on loopback and reads socket options
 * back from the system. The receive tests build DNS messages as raw bytes, send them from a plain
 * blocking socket, and check what the receive loop passes to its sink. That sink appends to a list
 * guarded by a mutex, and the test thread waits on a condition variable until a marker message
 * shows up. Order matters: the socket is opened and bound before it is started, and it is closed
 * before the collected batches are counted.
 */
#include "mdns/sockets.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/udp.h"

// Every socket here is bound to 127.0.0.1 and sends unicast only.
namespace corvalite {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using udp = asio::ip::udp;

// Port 0 lets the system pick a free port, so parallel runs don't collide. The real port is known
// only after bind, through local_endpoint().
const udp::endpoint loopbackAny(asio::ip::make_address_v4("127.0.0.1"), 0);

// DNS integers are big-endian, so the high byte goes first: 120 becomes 0x00 0x78.
void appendU16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// A response header (QR set) with `answers` answer records announced.
Bytes responseHeader(std::uint16_t answers) {
  // The ID is 0 and the flags are 0x8400, the response and authoritative bits. The four counts
  // that follow are questions, answers, authority and additional records, 12 bytes in total.
  Bytes b = {0, 0, 0x84, 0};
  for (std::uint16_t count : {std::uint16_t{0}, answers, std::uint16_t{0}, std::uint16_t{0}})
    appendU16(b, count);
  return b;
}

// One PTR record under the corvalite service type pointing at `target`.
void appendPTR(Bytes& b, const std::string& target) {
  encodeName(b, "_corvalite._tcp.local");
  // Type 12 (PTR), class 1 (IN), then the 32-bit TTL as two halves: 0 and 120 make 120 seconds.
  for (std::uint16_t v :
       {std::uint16_t{12}, std::uint16_t{1}, std::uint16_t{0}, std::uint16_t{120}})
    appendU16(b, v);
  // The target is encoded into its own buffer because its length has to be written before it.
  Bytes data;
  encodeName(data, target);
  appendU16(b, static_cast<std::uint16_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
}

Bytes response(const std::vector<std::string>& targets) {
  Bytes b = responseHeader(static_cast<std::uint16_t>(targets.size()));
  for (const auto& t : targets) appendPTR(b, t);
  return b;
}

// Collects what a receive loop hands over, one entry per datagram.
struct Collector {
  // Guards batches, which the sink fills while the test thread reads it.
  std::mutex mu;
  std::condition_variable changed;
  std::vector<std::vector<std::string>> batches;  // PTR targets per datagram

  RecordSink sink() {
    // The lambda holds a bare pointer to this Collector, so it must not be called once the
    // Collector is gone.
    return [this](const std::vector<rr>& records) {
      std::vector<std::string> targets;
      for (const rr& r : records) targets.push_back(r.PTR);
      std::lock_guard lock(mu);
      batches.push_back(std::move(targets));
      changed.notify_all();
    };
  }

  // Waits until a batch whose first target is `marker` has arrived.
  bool waitFor(const std::string& marker) {
    std::unique_lock lock(mu);
    // The predicate runs before the first wait, so a marker that arrived earlier is still found.
    // It scans all batches under the lock; after 5 seconds without a match the result is false.
    return changed.wait_for(lock, 5s, [&] {
      for (const auto& b : batches)
        if (!b.empty() && b.front() == marker) return true;
      return false;
    });
  }
};

struct OpenSocket {
  MdnsSocket conn;
  udp::endpoint local;

  OpenSocket() {
    conn.socket().open(udp::v4());
    conn.socket().bind(loopbackAny);
    // Copied while the socket is open, so a sending thread can use the address without touching a
    // socket that is being closed.
    local = conn.socket().local_endpoint();
  }
};

class Sender {
 public:
  Sender() : sock_(io_, loopbackAny) {}
  void send(const Bytes& b, const udp::endpoint& to) { sock_.send_to(asio::buffer(b), to); }
  std::size_t receive(Bytes& into, std::chrono::milliseconds timeout) {
    timeval tv{0, static_cast<suseconds_t>(timeout.count() * 1000)};
    setsockopt(sock_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Larger than any UDP datagram, so nothing is cut off. The buffer then shrinks to the received
    // length, or to empty on an error.
    into.resize(65536);
    boost::system::error_code ec;
    const std::size_t n = sock_.receive(asio::buffer(into), 0, ec);
    into.resize(ec ? 0 : n);
    return into.size();
  }
  udp::endpoint local() const { return sock_.local_endpoint(); }

 private:
  asio::io_context io_;
  udp::socket sock_;
};

TEST(MdnsSocket, CloseEndsAWaitingReceivePromptly) {
  OpenSocket s;
  Collector got;
  ASSERT_TRUE(s.conn.start(got.sink()));
  std::this_thread::sleep_for(50ms);  // the receive is now pending
  const auto before = std::chrono::steady_clock::now();
  // No datagram is ever sent here, so close itself has to end the wait. The clock starts after the
  // sleep and measures close alone.
  s.conn.close();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 200ms);
  EXPECT_FALSE(s.conn.socket().is_open());
}

TEST(MdnsSocket, CloseWhileDatagramsPourInIsClean) {
  // Run under ThreadSanitizer: the close races a busy receive loop.
  for (int round = 0; round < 20; ++round) {
    OpenSocket s;
    Collector got;
    ASSERT_TRUE(s.conn.start(got.sink()));
    std::atomic<bool> stop{false};
    std::thread flood([&] {
      Sender out;
      const Bytes msg = response({"a._corvalite._tcp.local"});
      while (!stop) out.send(msg, s.local);
    });
    std::this_thread::sleep_for(5ms);
    // The flood is still sending at this point; setting stop first would remove the race under
    // test. The join must come before s and stop go out of scope, as the thread uses both.
    s.conn.close();
    stop = true;
    flood.join();
  }
}

TEST(MdnsSocket, SendsQueuedBeforeCloseStillGoOut) {
  OpenSocket s;
  Collector got;
  ASSERT_TRUE(s.conn.start(got.sink()));
  Sender peer;
  const Bytes query = buildQuery({"_corvalite._tcp.local"}, 12);
  s.conn.send(std::make_shared<const Bytes>(query), peer.local());
  // The peer reads only after close has returned; until then the datagram sits in the peer's
  // receive buffer.
  s.conn.close();
  Bytes heard;
  ASSERT_EQ(peer.receive(heard, 1000ms), query.size());
  EXPECT_EQ(heard, query);
}

TEST(ReadLoop, HandsOverEachResponseAndSkipsTheRest) {
  OpenSocket s;
  Collector got;
  ASSERT_TRUE(s.conn.start(got.sink()));
  Sender out;

  Bytes query = response({"q._corvalite._tcp.local"});
  // Byte 2 is the high flags byte, so 0x84 becomes 0 while the record itself stays well formed.
  query[2] = 0;  // the response bit cleared: a query
  Bytes cut = response(
      {"one._corvalite._tcp.local", "two._corvalite._tcp.local", "three._corvalite._tcp.local"});
  cut.resize(cut.size() - 5);  // the third record's data runs past the end
  // Longer than the 9000-byte buffer: the records within the first 9000 bytes count.
  std::vector<std::string> many;
  for (int i = 0; i < 400; ++i) many.push_back("m" + std::to_string(i) + "._corvalite._tcp.local");
  const Bytes tooLong = response(many);
  // Checks the premise: with a shorter name encoding this message might fit the buffer and the
  // case would prove nothing.
  ASSERT_GT(tooLong.size(), 9000u);

  out.send(query, s.local);
  // One byte short of a DNS header. Its third byte is 0x84, so the response bit is set and only
  // the length can rule it out.
  out.send(Bytes(11, 0x84), s.local);
  out.send(Bytes{}, s.local);
  out.send(cut, s.local);
  out.send(tooLong, s.local);
  out.send(response({"last._corvalite._tcp.local"}), s.local);
  ASSERT_TRUE(got.waitFor("last._corvalite._tcp.local"));
  s.conn.close();

  std::lock_guard lock(got.mu);
  // Six datagrams give three batches: the cut one, the long one and the marker. The marker is sent
  // last, so once it has arrived the earlier ones have been dealt with.
  ASSERT_EQ(got.batches.size(), 3u);
  EXPECT_EQ(got.batches[0],
            (std::vector<std::string>{"one._corvalite._tcp.local", "two._corvalite._tcp.local"}));
  ASSERT_FALSE(got.batches[1].empty());
  EXPECT_EQ(got.batches[1].front(), "m0._corvalite._tcp.local");
  EXPECT_LT(got.batches[1].size(), many.size());
}

int intOption(udp::socket& sock, int option) {
  // A failed getsockopt leaves -1, which matches none of the expected values.
  int value = -1;
  socklen_t size = sizeof value;
  getsockopt(sock.native_handle(), IPPROTO_IP, option, &value, &size);
  return value;
}

in_addr_t multicastIF(udp::socket& sock) {
  in_addr addr{};
  socklen_t size = sizeof addr;
  getsockopt(sock.native_handle(), IPPROTO_IP, IP_MULTICAST_IF, &addr, &size);
  // In network byte order, which is why callers compare with htonl(INADDR_LOOPBACK).
  return addr.s_addr;
}

TEST(SetMulticastIF, SetsInterfaceAndTTL) {
  OpenSocket s;
  // Untouched, the system's defaults: any interface, one hop.
  EXPECT_EQ(multicastIF(s.conn.socket()), INADDR_ANY);
  EXPECT_EQ(intOption(s.conn.socket(), IP_MULTICAST_TTL), 1);
  setMulticastIF(s.conn.socket(), IPv4(127, 0, 0, 1));
  EXPECT_EQ(multicastIF(s.conn.socket()), htonl(INADDR_LOOPBACK));
  EXPECT_EQ(intOption(s.conn.socket(), IP_MULTICAST_TTL), 255);
  asio::io_context io;
  udp::socket closed(io);
  setMulticastIF(closed, IPv4(127, 0, 0, 1));  // no handle: nothing happens
}

TEST(OpenQuerySocket, BindsTheAddressWithASystemPortAndTunesIt) {
  asio::io_context io;
  udp::socket sock(io);
  const boost::system::error_code ec = openQuerySocket(sock, IPv4(127, 0, 0, 1));
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(sock.local_endpoint().address(), asio::ip::make_address("127.0.0.1"));
  EXPECT_NE(sock.local_endpoint().port(), 0);
  EXPECT_EQ(multicastIF(sock), htonl(INADDR_LOOPBACK));
  EXPECT_EQ(intOption(sock, IP_MULTICAST_TTL), 255);
}

TEST(OpenQuerySocket, FailsClosedOnAnAddressItCannotBind) {
  asio::io_context io;
  udp::socket sock(io);
  EXPECT_TRUE(openQuerySocket(sock, IPv4(192, 0, 2, 1)));  // not an address of this host
  // After an error the caller holds a closed socket, not one left open and unbound.
  EXPECT_FALSE(sock.is_open());
}

}  // namespace
}  // namespace corvalite
