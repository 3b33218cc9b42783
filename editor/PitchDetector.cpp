/*
 * Estimates a fundamental frequency from one block of samples. detectPitch rejects bad arguments
 * and quiet input, fills the YIN difference and its cumulative-mean-normalised form over lags from
 * sampleRate/1500 to sampleRate/25, and takes the first dip under the threshold down to its local
 * minimum. It then refines that lag with a parabola and a golden-section search over
 * fractionalLagDifference. The two vectors are members that each call overwrites, so one detector
 * serves one caller at a time.
 */
#include "editor/PitchDetector.h"

#include <algorithm>
#include <cmath>

double fractionalLagDifference (const float* samples, int windowLength, double lag)
{
    const auto i0 = static_cast<int> (lag);
    const auto f = lag - i0;
    double sum = 0.0;

    for (int i = 0; i < windowLength; ++i)
    {
        // Linear interpolation between neighbours: for lag 10.25, i0 is 10 and f is 0.25, so each
        // term mixes samples[10 + i] × 0.75 with samples[11 + i] × 0.25.
        const auto shifted = static_cast<double> (samples[i0 + i]) * (1.0 - f)
                           + static_cast<double> (samples[i0 + i + 1]) * f;
        const auto delta = static_cast<double> (samples[i]) - shifted;
        sum += delta * delta;
    }

    return sum;
}

PitchDetector::PitchDetector (double absoluteThreshold)
    : threshold (absoluteThreshold)
{
}

PitchEstimate PitchDetector::detectPitch (const float* x, int numSamples, double sampleRate)
{
    if (numSamples <= 0 || x == nullptr || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return {};

    double sumOfSquares = 0.0;

    for (int i = 0; i < numSamples; ++i)
        sumOfSquares += static_cast<double> (x[i]) * static_cast<double> (x[i]);

    // Written so that a non-finite level also counts as too low.
    if (! (std::sqrt (sumOfSquares / numSamples) >= 0.002))
        return {};

    // Limited in double before the conversion, so that no rate overflows an int.
    const auto minLag = static_cast<int> (std::max (2.0, std::min (std::floor (sampleRate / 1500.0), double (numSamples))));
    // At 48000 Hz, minLag is 32 and maxLag is 1922, as long as numSamples is at least 3844; a
    // shorter block lowers maxLag to numSamples / 2.
    const auto maxLag = static_cast<int> (std::min (2.0 + std::floor (sampleRate / 25.0), double (numSamples / 2)));

    if (maxLag <= minLag + 2)
        return {};

    // The window stops maxLag short of the end, so x[j + lag] stays inside the block for every lag
    // up to maxLag.
    const auto window = numSamples - maxLag;

    if (window < maxLag)
        return {};

    difference.assign (static_cast<size_t> (maxLag) + 1, 0.0);

    for (int lag = 1; lag <= maxLag; ++lag)
    {
        double sum = 0.0;

        for (int j = 0; j < window; ++j)
        {
            const auto delta = static_cast<double> (x[j]) - static_cast<double> (x[j + lag]);
            sum += delta * delta;
        }

        difference[static_cast<size_t> (lag)] = sum;
    }

    normalisedDifference.assign (static_cast<size_t> (maxLag) + 1, 1.0);
    double runningSum = 0.0;

    for (int lag = 1; lag <= maxLag; ++lag)
    {
        const auto d = difference[static_cast<size_t> (lag)];
        runningSum += d;
        // Each lag's difference is divided by the mean of all differences up to it. Index 0 stays
        // 1, and a zero running sum (identical samples) gives 1 instead of dividing by zero.
        normalisedDifference[static_cast<size_t> (lag)] = runningSum > 0.0 ? d * lag / runningSum : 1.0;
    }

    const auto& d = difference;
    const auto& dn = normalisedDifference;

    int t = minLag;

    // A NaN value fails the < test, so the scan goes past it rather than stopping there.
    while (t < maxLag && ! (dn[static_cast<size_t> (t)] < threshold))
        ++t;

    if (t >= maxLag)
        return {};

    // The walk stops at maxLag - 1, so the parabola below can still read t + 1, which is at most
    // maxLag.
    while (t + 1 < maxLag && dn[static_cast<size_t> (t) + 1] < dn[static_cast<size_t> (t)])
        ++t;

    double lag = t;

    if (t > 1 && t < maxLag)
    {
        const auto before = d[static_cast<size_t> (t) - 1];
        const auto at = d[static_cast<size_t> (t)];
        const auto after = d[static_cast<size_t> (t) + 1];
        const auto den = before - 2.0 * at + after;

        if (std::abs (den) > 1.0e-12)
            lag = t + 0.5 * (before - after) / den;
    }

    // The parabola is unbounded when d has no minimum at t or den is tiny: a lag it throws
    // out of the searched range is a miss, not a frequency.
    if (! std::isfinite (lag) || lag < minLag - 1 || lag > maxLag)
        return {};

    // Because lag is at least minLag - 1, which is at least 1, this test keeps the bracket's lower
    // end at lag 1 or above.
    if (lag - 0.6 >= 1.0)
    {
        // The interpolation reads one sample past the lag, so the bracket must stay at or
        // below maxLag - 1 to keep every read inside the buffer.
        const auto highest = static_cast<double> (maxLag - 1);
        auto a = std::min (lag - 0.6, highest);
        auto b = std::min (lag + 0.6, highest);

        // g is the golden ratio's inverse. Each round keeps one old evaluation and shrinks the
        // bracket by g, so 24 rounds leave about 9.6e-6 of the 1.2-lag bracket.
        constexpr double g = 0.6180339887;
        auto c = b - (b - a) * g;
        auto e = a + (b - a) * g;
        auto fc = fractionalLagDifference (x, window, c);
        auto fe = fractionalLagDifference (x, window, e);

        for (int round = 0; round < 24; ++round)
        {
            // The side whose probe has the larger difference is dropped, keeping the minimum
            // inside [a, b].
            if (fe > fc)
            {
                b = e;
                e = c;
                fe = fc;
                c = b - (b - a) * g;
                fc = fractionalLagDifference (x, window, c);
            }
            else
            {
                a = c;
                c = e;
                fc = fe;
                e = a + (b - a) * g;
                fe = fractionalLagDifference (x, window, e);
            }
        }

        lag = (a + b) * 0.5;
    }

    // For example, 48000 Hz over a refined lag of 109.09 gives about 440 Hz.
    return { true, sampleRate / lag };
}
