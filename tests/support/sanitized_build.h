// Whether the tests and the driver they run are built with
// AddressSanitizer, whose own handlers take some faults first (g++ and
// clang say so differently).
#pragma once

namespace velmorat::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

}  // namespace velmorat::testing
