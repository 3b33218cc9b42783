#pragma once

// Code built for AVX2 and FMA function by function, beside code for the baseline processor, and
// called only where the processor reports both. Helpers are inlined into their entry points, so
// that no 256-bit value is passed through the stack, and every load and store is an unaligned
// one: MinGW's GCC does not align its stack, nor always our data, to 32 bytes.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
 #define QUELLAR_AVX2_TARGET 1
 #include <immintrin.h>
 #define QUELLAR_AVX2 __attribute__ ((target ("avx2,fma")))
 #define QUELLAR_AVX2_INLINE __attribute__ ((target ("avx2,fma"), always_inline)) inline
#else
 #define QUELLAR_AVX2_TARGET 0
#endif
