// Boost.URL's compiled part: the target parsing the HTTP target drives.
#include <boost/url/src.hpp>
