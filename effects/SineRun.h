#pragma once

#include "effects/PhaseSines.h"
#include "effects/SineOscillator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

// SineOscillator's values as floats, bit for bit, a run of samples at a time and without its
// chain of one rotation per sample. Eight phasors side by side, a sample apart, each rotate eight
// samples per step. Their doubles and the oscillator's round differently, by at most about
// 1.3e-15 per sample since the chunk's start; where the float of the one could differ from the
// float of the other, those eight values come from the oscillator itself, rotated sample by
// sample from the chunk's start (rarely: the floats are 2^29 times coarser). The phase moves
// step for step as the oscillator's, in strides that keep its rounding.
class SineRun
{
public:
    double phase = 0.0;

    void setIncrement (double newIncrement)
    {
        if (newIncrement != increment)
        {
            increment = newIncrement;
            strideCos = std::cos (8.0 * increment);
            strideSin = std::sin (8.0 * increment);
        }
    }

    // As SineOscillator::startChunk: at every chunk, after any change of the phase or the increment.
    void startChunk() noexcept
    {
        chunkPhase = phase;
        done = 0;
        pendingAt = 8;
        serialAt = -1;

        double phases[8];

        for (int k = 0; k < 8; ++k)
            phases[k] = phase + k * increment;

        PhaseSines::of (phases, sines, cosines);
        PhaseSines::of (phases + 4, sines + 4, cosines + 4);
    }

    // out[k] = static_cast<float> (oscillator.next()) for the next count samples of the chunk.
    void next (float* out, int count) noexcept
    {
        if (count <= 0)
            return;

        phase = advance (phase, increment, count);
        int n = 0;

        for (; pendingAt < 8 && n < count; ++n)
            out[n] = pending[pendingAt++];

        if (n == count)
            return;

        // Two lanes a vector and the vectors named, not an array: the baseline build keeps them
        // all in registers so.
        Doubles s0, s1, s2, s3, c0, c1, c2, c3;
        std::memcpy (&s0, sines, sizeof s0);
        std::memcpy (&s1, sines + 2, sizeof s1);
        std::memcpy (&s2, sines + 4, sizeof s2);
        std::memcpy (&s3, sines + 6, sizeof s3);
        std::memcpy (&c0, cosines, sizeof c0);
        std::memcpy (&c1, cosines + 2, sizeof c1);
        std::memcpy (&c2, cosines + 4, sizeof c2);
        std::memcpy (&c3, cosines + 6, sizeof c3);
        const auto rc = strideCos, rs = strideSin;

        for (; n < count; n += 8)
        {
            auto* to = n + 8 <= count ? out + n : pending;
            _mm_storeu_ps (to, floatsOf (s0, s1));
            _mm_storeu_ps (to + 4, floatsOf (s2, s3));

            // Apart by less than eps: the floats of s - eps and s + eps bracket the oscillator's.
            const auto eps = 4.0e-15 * (done + 9);
            const Doubles e { eps, eps };
            const auto same = _mm_and_si128 (sameFloats (floatsOf (s0 - e, s1 - e), floatsOf (s0 + e, s1 + e)),
                                             sameFloats (floatsOf (s2 - e, s3 - e), floatsOf (s2 + e, s3 + e)));

            if (__builtin_expect (_mm_movemask_epi8 (same) != 0xffff, 0))
                fromOscillator (to);

            turn (s0, c0, rc, rs);
            turn (s1, c1, rc, rs);
            turn (s2, c2, rc, rs);
            turn (s3, c3, rc, rs);
            done += 8;

            if (to == pending)
            {
                pendingAt = count - n;
                std::copy (pending, pending + pendingAt, out + n);
            }
        }

        std::memcpy (sines, &s0, sizeof s0);
        std::memcpy (sines + 2, &s1, sizeof s1);
        std::memcpy (sines + 4, &s2, sizeof s2);
        std::memcpy (sines + 6, &s3, sizeof s3);
        std::memcpy (cosines, &c0, sizeof c0);
        std::memcpy (cosines + 2, &c1, sizeof c1);
        std::memcpy (cosines + 4, &c2, sizeof c2);
        std::memcpy (cosines + 6, &c3, sizeof c3);
    }

    // The phase after `steps` of the oscillator's steps (phase += increment, less 2 pi once past
    // it). Within a binade [2^e, 2^(e+1)) every double is a multiple of its ulp u, so each step
    // adds the same increment rounded to a multiple of u (unless the increment lies halfway
    // between two), until the sum nears the binade's top or the wrap: those stretches are taken
    // in one exact multiply-add, the steps across their ends one by one.
    static double advance (double phase, double increment, int steps) noexcept
    {
        constexpr auto twoPi = SineOscillator::twoPi;

        while (steps > 0)
        {
            auto stride = 0.0;

            if (increment > 0.0 && phase >= 4.0 * increment)
            {
                std::uint64_t bits;
                std::memcpy (&bits, &phase, sizeof bits);
                bits &= 0x7ff0000000000000ull;
                double low;
                std::memcpy (&low, &bits, sizeof low);
                const auto ulp = low * 0x1p-52;

                // Exact differences: the sum is within a factor of 2 of the phase, the rounded
                // increment of the increment.
                const auto rounded = (phase + increment) - phase;

                if (rounded >= 4.0 * ulp && std::abs (increment - rounded) != 0.5 * ulp)
                {
                    // One fewer than the quotient: its rounding can take it up to the next whole number.
                    const auto limit = std::min (2.0 * low - 2.0 * ulp, twoPi);
                    const auto whole = std::floor ((limit - phase) / rounded) - 1.0;
                    stride = std::min (whole, static_cast<double> (steps));

                    if (stride >= 1.0)
                    {
                        phase += stride * rounded;
                        steps -= static_cast<int> (stride);
                        continue;
                    }
                }
            }

            phase += increment;

            if (phase > twoPi)
                phase -= twoPi;

            --steps;
        }

        return phase;
    }

private:
    using Doubles = double __attribute__ ((vector_size (16)));

    static __m128 floatsOf (Doubles a, Doubles b) noexcept
    {
        return _mm_movelh_ps (_mm_cvtpd_ps (reinterpret_cast<__m128d> (a)), _mm_cvtpd_ps (reinterpret_cast<__m128d> (b)));
    }

    static __m128i sameFloats (__m128 a, __m128 b) noexcept
    {
        return _mm_cmpeq_epi32 (_mm_castps_si128 (a), _mm_castps_si128 (b));
    }

    // A step of the phasors: eight samples' turn.
    static void turn (Doubles& s, Doubles& c, double rc, double rs) noexcept
    {
        const auto turned = s * rc + c * rs;
        c = c * rc - s * rs;
        s = turned;
    }

    // The eight values at done .. done + 7 from the oscillator itself.
    void fromOscillator (float* to) noexcept
    {
        if (serialAt < 0)
        {
            oscillator.phase = chunkPhase;
            oscillator.setIncrement (increment);
            oscillator.startChunk();
            serialAt = 0;
        }

        for (; serialAt < done; ++serialAt)
            oscillator.next();

        for (int k = 0; k < 8; ++k, ++serialAt)
            to[k] = static_cast<float> (oscillator.next());
    }

    double increment = 0.0, strideCos = 1.0, strideSin = 0.0;
    double sines[8] {}, cosines[8] {};
    double chunkPhase = 0.0;
    int done = 0;              // samples of the chunk the phasors have passed
    float pending[8] {};       // the last eight's values a run did not take
    int pendingAt = 8;
    SineOscillator oscillator; // the reference, from the chunk's start
    int serialAt = -1;         // its samples taken, or -1 before the chunk's first
};
