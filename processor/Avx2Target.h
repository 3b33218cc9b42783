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
 // An entry point whose whole body, with everything it calls, is built for AVX2 and FMA.
 #define QUELLAR_AVX2_FLATTEN __attribute__ ((target ("avx2,fma"), flatten))
 #define QUELLAR_ALWAYS_INLINE __attribute__ ((always_inline)) inline
#else
 #define QUELLAR_AVX2_TARGET 0
 #define QUELLAR_ALWAYS_INLINE inline
#endif

// Whether this processor and its operating system run AVX2 and FMA code; asked once.
inline bool hasAvx2AndFma() noexcept
{
   #if QUELLAR_AVX2_TARGET
    static const bool has = []
    {
        // The check includes the operating system's support for the 256-bit registers.
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    }();
    return has;
   #else
    return false;
   #endif
}
