// Whether this build runs under AddressSanitizer, which changes how a decoder's memory can
// be bounded (its shadow takes terabytes of address space) and how fast a decode runs.
// GCC says so with __SANITIZE_ADDRESS__, clang (the fuzzing build) through __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define OF_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OF_ADDRESS_SANITIZER 1
#endif
#endif
