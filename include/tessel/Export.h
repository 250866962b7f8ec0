// Symbol visibility of the shared library: it is built with hidden visibility
// by default and exports only what carries TESSEL_API.
#pragma once

#if defined(TESSEL_STATIC_DEFINE)
#define TESSEL_API
#elif defined(__GNUC__) || defined(__clang__)
#define TESSEL_API __attribute__((visibility("default")))
#else
#define TESSEL_API
#endif
