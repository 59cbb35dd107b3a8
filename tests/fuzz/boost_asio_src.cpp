// Asio's compiled part, for the server code linked into the HTTP target. It
// is not what is fuzzed, so it is built without coverage or sanitizers.
#include <boost/asio/impl/src.hpp>
