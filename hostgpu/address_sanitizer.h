// Whether this translation unit is built with AddressSanitizer. GCC defines
// __SANITIZE_ADDRESS__; clang says so only through __has_feature.
#ifndef RAVIX_HOSTGPU_ADDRESS_SANITIZER_H
#define RAVIX_HOSTGPU_ADDRESS_SANITIZER_H

#if defined(__SANITIZE_ADDRESS__)
#define RAVIX_HOSTGPU_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RAVIX_HOSTGPU_ASAN 1
#endif
#endif

#endif
