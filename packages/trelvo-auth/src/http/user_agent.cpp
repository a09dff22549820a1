#include "http/user_agent.hpp"

#include <string>

#include "build_config.hpp"

namespace trelvo::auth {
namespace {

// The target the compiler builds for, in lower case.
constexpr std::string_view kOperatingSystem =
#if defined(_WIN32)
    "windows";
#elif defined(__APPLE__)
    "macos";
#elif defined(__linux__)
    "linux";
#elif defined(__FreeBSD__)
    "freebsd";
#else
    "unknown";
#endif

constexpr std::string_view kArchitecture =
#if defined(__x86_64__) || defined(_M_X64)
    "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
    "x86";
#elif defined(__arm__) || defined(_M_ARM)
    "arm";
#else
    "unknown";
#endif

}  // namespace

std::string_view build_user_agent() {
  // A function-local static: concurrent first calls wait for the one initialisation.
  static const std::string text = [] {
    std::string formed = "trelvo-auth/";
    formed.append(build::kLibraryVersion)
        .append(" (")
        .append(kOperatingSystem)
        .append(" ")
        .append(kArchitecture)
        .append(")");
    return formed;
  }();
  return text;
}

}  // namespace trelvo::auth
