// The one translation unit that compiles Boost.JSON (header-only use); tests include
// <boost/json.hpp>.
#include <boost/json/src.hpp>
