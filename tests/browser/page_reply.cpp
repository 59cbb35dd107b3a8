// Prints what the "/" route answers to one request, so that the browser
// tests serve exactly the bytes and headers the tool would:
//   page_reply METHOD PATH
// writes the status, one "Name: value" line per header, an empty line, then
// the body as it is.
#include <iostream>

#include "app/routes.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: page_reply METHOD PATH\n";
    return 2;
  }
  corvalite::Request request{argv[1], argv[2], {}};
  corvalite::Reply reply;
  corvalite::pageRoute(reply, request);
  std::cout << reply.status << '\n';
  for (const auto& [name, value] : reply.headers) std::cout << name << ": " << value << '\n';
  std::cout << '\n';
  std::cout.write(reply.body.data(), static_cast<std::streamsize>(reply.body.size()));
  return std::cout.good() ? 0 : 1;
}
