#pragma once
// The frames that make a controller flash: its firmware's UDP realtime
// protocol, indexed RGB frames whose timeout byte makes the controller go
// back to its own show by itself. Pure: no sockets, no state.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "info/info_reply.h"

namespace corvalite {

// Byte 0 of an indexed RGB frame ("DNRGB"). Never 0: that is the
// controllers' sync protocol.
inline constexpr std::uint8_t indexedRGBProtocol = 4;
// Byte 1: seconds after the last frame until the controller returns to its
// own show. Short, so that a lost last frame or a quit tool leaves it lit
// for 2 s only; never 255, which would never return.
inline constexpr std::uint8_t frameTimeout = 2;
// LEDs in one packet: 4 header bytes and 489 x 3 colour bytes stay under the
// 1,472-byte payload of a 1,500-byte Ethernet frame, and the firmware reads
// no more from one packet.
inline constexpr std::size_t ledsPerPacket = 489;
// The port of the firmware's realtime reception when the reply names none.
inline constexpr std::uint16_t defaultRealtimePort = 21324;
// LEDs lit when the reply names no count: enough to see on any strip.
inline constexpr std::int64_t defaultIdentifyLEDs = 30;
// At most this many LEDs are lit (9 packets a frame): longer strips light
// their first 4,096, which is plenty to see and keeps each frame small.
inline constexpr std::int64_t mostIdentifyLEDs = 4096;

struct RGB {
  std::uint8_t R = 0, G = 0, B = 0;
};

// Amber at full: bright and unlike the white most installations show, and
// it draws about half the current of full white on a long strip.
inline constexpr RGB identifyColour{255, 160, 0};
inline constexpr RGB black{0, 0, 0};

// Where to send and how many LEDs to light, read from an info reply.
struct IdentifyTarget {
  std::uint16_t port = defaultRealtimePort;
  std::size_t leds = defaultIdentifyLEDs;
};

// "udpport" (1 to 65535, else defaultRealtimePort) and "leds"."count" (1 and
// up, else defaultIdentifyLEDs; above mostIdentifyLEDs, that bound).
IdentifyTarget identifyTarget(const InfoReply& reply);

// One frame of `leds` LEDs all of `colour`: packets of at most ledsPerPacket
// LEDs, each [protocol, timeout, start index high byte, low byte, R G B...].
std::vector<std::string> identifyFrame(std::size_t leds, RGB colour);

}  // namespace corvalite
