/*
 * Reads the target port and LED count from an info reply, and builds a single-colour frame as a
 * list of raw packets ready to send.
 */
#include "control/identify_frames.h"

#include <algorithm>

namespace corvalite {

IdentifyTarget identifyTarget(const InfoReply& reply) {
  IdentifyTarget t;
  // The decoder keeps only ports in 1..65535.
  if (reply.UDPPort) t.port = static_cast<std::uint16_t>(*reply.UDPPort);
  const std::int64_t count = reply.LEDs.Count;
  // Zero or a negative count keeps the default; the bound is applied before the cast.
  if (count > 0) t.leds = static_cast<std::size_t>(std::min(count, mostIdentifyLEDs));
  return t;
}

std::vector<std::string> identifyFrame(std::size_t leds, RGB colour) {
  constexpr std::size_t headerBytes = 4;
  constexpr std::size_t bytesPerLED = 3;
  std::vector<std::string> packets;
  // 1,000 LEDs make packets starting at 0, 489 and 978, the last with 22 LEDs; 978 is sent as
  // bytes 3 and 210. No LEDs give no packets.
  for (std::size_t start = 0; start < leds; start += ledsPerPacket) {
    const std::size_t count = std::min(ledsPerPacket, leds - start);
    std::string p;
    p.reserve(headerBytes + count * bytesPerLED);
    p += static_cast<char>(indexedRGBProtocol);
    p += static_cast<char>(frameTimeout);
    p += static_cast<char>((start >> 8) & 0xFF);
    p += static_cast<char>(start & 0xFF);
    for (std::size_t i = 0; i < count; ++i) {
      p += static_cast<char>(colour.R);
      p += static_cast<char>(colour.G);
      p += static_cast<char>(colour.B);
    }
    packets.push_back(std::move(p));
  }
  return packets;
}

}  // namespace corvalite
