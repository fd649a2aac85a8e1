#pragma once
// Which sanitizer the test program runs under, the same way under gcc (which
// names it with a macro) and clang (which answers __has_feature).
#if defined(__SANITIZE_ADDRESS__)
#define VELOTAK_ADDRESS_SANITIZER 1
#endif
#if defined(__SANITIZE_THREAD__)
#define VELOTAK_THREAD_SANITIZER 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(VELOTAK_ADDRESS_SANITIZER)
#define VELOTAK_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer) && !defined(VELOTAK_THREAD_SANITIZER)
#define VELOTAK_THREAD_SANITIZER 1
#endif
#endif
