// Prints what the tool's route table answers to one request, so that the
// browser tests serve exactly the bytes and headers the tool would for "/"
// (and its 404 for other page paths):
//   page_reply METHOD PATH
// writes the status, one "Name: value" line per header, an empty line, then
// the body as it is. PATH goes to the table as it is, uncleaned.
#include <iostream>

#include "app/routes.h"
#include "http/respond.h"
#include "registry/state.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: page_reply METHOD PATH\n";
    return 2;
  }
  corvalite::state st;
  const corvalite::Router router = corvalite::makeRouter(st, {});
  const corvalite::Reply reply = corvalite::routeRequest(router, {argv[1], argv[2], {}});
  std::cout << reply.status << '\n';
  for (const auto& [name, value] : reply.headers) std::cout << name << ": " << value << '\n';
  std::cout << '\n';
  const std::string_view body = reply.content();
  std::cout.write(body.data(), static_cast<std::streamsize>(body.size()));
  return std::cout.good() ? 0 : 1;
}
