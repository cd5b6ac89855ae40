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

// AddressSanitizer checks every access the decoder's allocations see and makes a large
// decode several times slower (a 2.1 GB picture took a minute on a busy machine): a
// confined decoder's deadlines are this many times as long, so that only a hang meets them.
// The fuzzing build keeps the plain ones (see CMakeLists.txt).
#if defined(OF_ADDRESS_SANITIZER) && !defined(OF_FUZZING)
const double OF_SANITIZER_SLOWDOWN = 4;
#else
const double OF_SANITIZER_SLOWDOWN = 1;
#endif
