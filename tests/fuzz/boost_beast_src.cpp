// Beast's compiled part: the request parser the HTTP target drives.
#include <boost/beast/src.hpp>
