// Whether this build, and so every program the tests start, runs under
// AddressSanitizer, as GCC and Clang each say it. Such programs reserve
// terabytes of address space, so no address-space limit can apply to them.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
inline constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
inline constexpr bool kAddressSanitizer = false;
#endif
