#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>
#include <emmintrin.h>
#include <vector>

// Power-of-two ring of samples shared by the time-based stages. Indices wrap with the mask, so
// no read can leave the storage; the assertions (live in test builds) catch a delay that would
// wrap onto samples the caller did not mean to read.
struct DelayBuffer
{
    std::vector<float> buffer;
    int mask = 0;
    int writePos = 0;

    // Storage for delays up to maxDelaySamples, with room for the cubic read's neighbours.
    void prepare (int maxDelaySamples)
    {
        prepareStorage (maxDelaySamples + 4);
    }

    // Clears the line and sizes it to the smallest power of two that is at least minimumSize.
    void prepareStorage (int minimumSize)
    {
        int size = 1;

        while (size < minimumSize && size < (1 << 30))
            size *= 2;

        buffer.assign (static_cast<size_t> (size), 0.0f);
        mask = size - 1;
        writePos = 0;
    }

    int size() const noexcept { return mask + 1; }

    void push (float x) noexcept
    {
        buffer[static_cast<size_t> (writePos)] = x;
        writePos = (writePos + 1) & mask;
    }

    float tap (int delay) const noexcept
    {
        jassert (delay >= 1 && delay <= size());
        return buffer[static_cast<size_t> ((writePos - delay) & mask)];
    }

    // A Schroeder allpass around the line: the sample pushed `delay` pushes ago returns through
    // gain, and the line takes the input plus it.
    float allpass (float x, int delay, float gain) noexcept
    {
        const auto z = tap (delay);
        const auto a = z * gain + x;
        push (a);
        return z - a * gain;
    }

    // Runs of samples at once, for stages that work a stretch of samples per pass: the ring is
    // walked in at most two contiguous stretches, so the loops over them vectorise.
    void pushRun (const float* x, int count) noexcept
    {
        for (int done = 0; done < count;)
        {
            const auto n = std::min (count - done, size() - writePos);
            std::copy (x + done, x + done + n, buffer.data() + writePos);
            writePos = (writePos + n) & mask;
            done += n;
        }
    }

    // out[n] = the slot `delay` behind the write position, plus n: what tap (delay - n) gives now.
    void readRun (int delay, float* out, int count) const noexcept
    {
        jassert (delay >= count && delay <= size());

        for (int done = 0, index = (writePos - delay) & mask; done < count; index = 0)
        {
            const auto n = std::min (count - done, size() - index);
            std::copy (buffer.data() + index, buffer.data() + index + n, out + done);
            done += n;
        }
    }

    // Where readRun (delay, ..., count) would copy from, when that is one stretch of the
    // storage; else nullptr. Read in place, a run spares the copy.
    const float* storedRun (int delay, int count) const noexcept
    {
        const auto index = (writePos - delay) & mask;
        return index + count <= size() ? buffer.data() + index : nullptr;
    }

    // Where the next count pushes would land, when that is one stretch of the storage; else
    // nullptr. A run written there in place is taken in by pushedInPlace.
    float* runToPush (int count) noexcept
    {
        return writePos + count <= size() ? buffer.data() + writePos : nullptr;
    }

    void pushedInPlace (int count) noexcept { writePos = (writePos + count) & mask; }

    // The allpass above over a run, in place: v[n] becomes allpass (v[n], delay, gain) for
    // n = 0 .. count - 1 in turn. Stretches of at most `delay` samples read only samples pushed
    // before the stretch, so each is worked out side by side, straight in the ring: a stretch
    // also ends where its reads or its writes reach the end of the storage.
    void allpassRun (float* v, int count, int delay, float gain) noexcept
    {
        jassert (delay >= 1 && delay <= size());
        auto* data = buffer.data();

        for (int done = 0; done < count;)
        {
            const auto readAt = (writePos - delay) & mask;
            const auto n = std::min ({ count - done, delay, size() - readAt, size() - writePos });
            const auto* z = data + readAt;
            auto* a = data + writePos;
            auto* x = v + done;

            for (int k = 0; k < n; ++k)
            {
                const auto pushed = z[k] * gain + x[k];
                x[k] = z[k] - pushed * gain;
                a[k] = pushed;
            }

            writePos = (writePos + n) & mask;
            done += n;
        }
    }

    // Catmull-Rom read between the samples at delays i and i + 1; x0 is returned exactly at t = 0.
    float readCubic (float delay) const noexcept
    {
        return readCubicAhead (delay, 0);
    }

    // The read that readCubic would give after `ahead` more pushes, for a stage that reads a run
    // of samples before pushing them (or, with `ahead` below 0, the read it gave that many pushes
    // ago); the reads must not reach the samples not yet pushed, nor those pushed over since.
    float readCubicAhead (float delay, int ahead) const noexcept
    {
        const auto i = static_cast<int> (delay);
        const auto t = delay - static_cast<float> (i);
        const auto base = writePos + ahead - i;

        // xm1 sits one slot newer than x0 and x2 two slots older: all four must be stored samples.
        jassert (i >= ahead + 2 && i - std::min (ahead, 0) <= size() - 2);

        const auto* data = buffer.data();
        return catmullRom (data[(base + 1) & mask], data[base & mask], data[(base - 1) & mask], data[(base - 2) & mask], t);
    }

    // out[n] = readCubicAhead (delays[n], firstAhead + n) for n = 0 .. count - 1: a run of reads
    // made before the run's samples are pushed (firstAhead 0), or after (firstAhead 1 - count:
    // each read as right after its own sample's push). While the whole part of the delay holds
    // still, eight reads in a row take their neighbours from eleven adjacent slots, and are
    // worked out side by side (four at a time where the eight's whole parts differ).
    void readCubicRun (const float* delays, float* out, int count, int firstAhead = 0) const noexcept
    {
        const auto* data = buffer.data();
        int n = 0;

        for (; n + 8 <= count; n += 8)
        {
            Floats8 d;
            std::memcpy (&d, delays + n, sizeof d);
            const auto whole = __builtin_convertvector (d, Ints8); // truncation, as static_cast<int>
            const auto i = whole[0];
            const auto first = (writePos + firstAhead + n - i - 2) & mask;

            // All eight whole parts equal to the first: the two halves' differences, or'ed, all 0.
            Ints halves[2];
            const auto difference = whole ^ i;
            std::memcpy (halves, &difference, sizeof halves);
            const auto same = (halves[0] | halves[1]) == Ints {};

            if (_mm_movemask_epi8 (reinterpret_cast<__m128i> (same)) != 0xffff || first > mask - 10)
            {
                readCubicFour (data, delays, out, n, firstAhead);
                readCubicFour (data, delays, out, n + 4, firstAhead);
                continue;
            }

            jassert (i >= firstAhead + n + 9 && i - std::min (firstAhead + n, 0) <= size() - 2);

            const auto* slots = data + first; // x2 of the first read
            Floats8 xm1, x0, x1, x2;
            load8 (xm1, slots + 3);
            load8 (x0, slots + 2);
            load8 (x1, slots + 1);
            load8 (x2, slots);
            const auto t = d - static_cast<float> (i);
            const auto slope = (x1 - xm1) * 0.5f;
            const auto step = x0 - x1;
            const auto w = slope + step;
            const auto cubic = (w + step) + (x2 - x0) * 0.5f;
            const auto y = ((cubic * t - (w + cubic)) * t + slope) * t + x0;

            // In halves: the baseline build would otherwise take the upper one through the stack.
            const Floats low = __builtin_shufflevector (y, y, 0, 1, 2, 3), high = __builtin_shufflevector (y, y, 4, 5, 6, 7);
            std::memcpy (out + n, &low, sizeof low);
            std::memcpy (out + n + 4, &high, sizeof high);
        }

        if (n + 4 <= count)
        {
            readCubicFour (data, delays, out, n, firstAhead);
            n += 4;
        }

        for (; n < count; ++n)
            out[n] = readCubicAhead (delays[n], firstAhead + n);
    }

private:
    using Floats = float __attribute__ ((vector_size (16)));
    using Ints = int __attribute__ ((vector_size (16)));
    using Floats8 = float __attribute__ ((vector_size (32)));
    using Ints8 = int __attribute__ ((vector_size (32)));

    static Floats load4 (const float* p) noexcept
    {
        Floats v;
        std::memcpy (&v, p, sizeof v);
        return v;
    }

    // Through a reference: a 32-byte vector returned by value would change the baseline build's
    // calling convention (its callers inline it anyway).
    static void load8 (Floats8& v, const float* p) noexcept { std::memcpy (&v, p, sizeof v); }

    // readCubicRun's reads n .. n + 3: side by side while their whole parts match and their
    // seven slots do not cross the end of the storage, else one by one.
    void readCubicFour (const float* data, const float* delays, float* out, int n, int firstAhead) const noexcept
    {
        const auto d = load4 (delays + n);
        const auto whole = __builtin_convertvector (d, Ints); // truncation, as static_cast<int>
        const auto i = whole[0];
        const auto first = (writePos + firstAhead + n - i - 2) & mask;

        // All four whole parts equal to the first, in one comparison.
        const auto same = whole == Ints { i, i, i, i };

        if (_mm_movemask_epi8 (reinterpret_cast<__m128i> (same)) != 0xffff || first > mask - 6)
        {
            for (int k = n; k < n + 4; ++k)
                out[k] = readCubicAhead (delays[k], firstAhead + k);

            return;
        }

        jassert (i >= firstAhead + n + 5 && i - std::min (firstAhead + n, 0) <= size() - 2);

        const auto* x2 = data + first;
        const auto y = catmullRom (load4 (x2 + 3), load4 (x2 + 2), load4 (x2 + 1), load4 (x2), d - static_cast<float> (i));
        std::memcpy (out + n, &y, sizeof y);
    }

    // xm1 is one slot newer than x0, x1 and x2 one and two slots older; t runs from x0 to x1.
    // For one read, or four side by side in the lanes of a vector (readCubicRun spells it out
    // again for eight: a 32-byte vector passed by value would change the baseline build's
    // calling convention).
    //
    // The cubic's weights share their sums (slope, step and w), fifteen operations where the
    // weights spelled out one by one take nineteen; the quadratic weight is -(w + cubic).
    template <typename T>
    static T catmullRom (T xm1, T x0, T x1, T x2, T t) noexcept
    {
        const auto slope = (x1 - xm1) * 0.5f;
        const auto step = x0 - x1;
        const auto w = slope + step;
        const auto cubic = (w + step) + (x2 - x0) * 0.5f;
        return ((cubic * t - (w + cubic)) * t + slope) * t + x0;
    }
};
