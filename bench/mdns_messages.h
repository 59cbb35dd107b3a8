/*
 * Builds whole DNS response messages byte by byte for the benchmarks to parse. responseOf writes
 * the header first, lets appendController add the records of each controller, and fills in the
 * answer count last. Compression pointers are offsets from the start of the buffer, so one Writer
 * must hold one message from its first byte.
 */
#pragma once
// Responses for the benchmarks, built the way responders write them.

#include <cstdint>
#include <string>
#include <string_view>

#include "mdns/codec.h"

namespace corvalite::bench {

struct Writer {
  Bytes b;
  int at() const { return static_cast<int>(b.size()); }
  Writer& u8(int v) {
    b.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  Writer& u16(int v) { return u8(v >> 8).u8(v & 0xFF); }
  Writer& text(std::string_view s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Writer& label(std::string_view s) { return u8(static_cast<int>(s.size())).text(s); }
  // The top two bits mark a pointer and leave 14 for the offset: ptr(12) writes C0 0C, and offsets
  // must stay below 0x4000.
  Writer& ptr(int offset) { return u16(0xC000 | offset); }
  Writer& fixed(int type, int dlen) { return u16(type).u16(0x8001).u16(0).u16(120).u16(dlen); }
  void setU16(int offset, int v) {
    b[static_cast<std::size_t>(offset)] = static_cast<std::uint8_t>(v >> 8);
    b[static_cast<std::size_t>(offset) + 1] = static_cast<std::uint8_t>(v & 0xFF);
  }
};

// Appends PTR, SRV, TXT and A of one controller; `service` is the offset of
// "_corvalite._tcp.local" when already written, else -1. Returns that offset.
inline int appendController(Writer& w, int& records, int service, const std::string& instance,
                            const std::string& host, int lastOctet) {
  if (service < 0) {
    service = w.at();
    w.label("_corvalite").label("_tcp").label("local").u8(0);
  } else {
    w.ptr(service);
  }
  // Steps over the length byte and text of the first two labels to reach "local": a service name
  // at 12 gives 28.
  const int local = service + 1 + 10 + 1 + 4;
  // The length 0 takes the last two bytes written, so at() - 2 finds it again once the data is
  // complete.
  w.fixed(12, 0);
  const int ptrLen = w.at() - 2;
  const int inst = w.at();
  w.label(instance).ptr(service);
  w.setU16(ptrLen, w.at() - inst);

  w.ptr(inst).fixed(33, 0);
  const int srvLen = w.at() - 2;
  const int srvData = w.at();
  w.u16(0).u16(0).u16(80);
  const int hostAt = w.at();
  w.label(host).ptr(local);
  w.setU16(srvLen, w.at() - srvData);

  w.ptr(inst).fixed(16, 0);
  const int txtLen = w.at() - 2;
  const int txtData = w.at();
  w.label("mac=a0b1c2d3e4f5").label("v=2.0.1").label("leds=144").label("product=Corvalite Mini");
  w.setU16(txtLen, w.at() - txtData);

  w.ptr(hostAt).fixed(1, 4).u8(192).u8(168).u8(1).u8(lastOctet);
  records += 4;
  return service;
}

inline Bytes responseOf(int controllers) {
  Writer w;
  w.u16(0).u16(0x8400).u16(0).u16(0).u16(0).u16(0);
  int records = 0, service = -1;
  // The first call gets -1 and writes the service name in full; later calls point back to it.
  for (int i = 0; i < controllers; ++i)
    service = appendController(w, records, service, "Corvalite Strip " + std::to_string(i),
                               "corvalite-" + std::to_string(i), i % 250 + 2);
  w.setU16(6, records);
  return w.b;
}

}  // namespace corvalite::bench
