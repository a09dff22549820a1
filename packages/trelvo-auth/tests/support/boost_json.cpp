// The one translation unit that compiles Boost.JSON (header-only) for the tests that use it as
// an oracle or to read corpora.
#include <boost/json/src.hpp>
