#pragma once

// The amplifier's sample-by-sample shaping at the oversampled rate: the two distortion stages
// and the clean channel with its crossfade. The filters between the stages stay with the
// processor; these run over whole blocks so that they vectorise.
//
// Every setting glides linearly across the block: sample k (0 to numSamples - 1) uses
// start + (k + 1) x step, so the last sample reaches the new value.
class AmpShaper
{
public:
    struct Glide
    {
        float start = 0.0f;
        float step = 0.0f;
    };

    // Glide from the previous block's value to this block's across numSamples samples.
    static Glide glide (float from, float to, int numSamples) noexcept;

    // data = tanh (drive x data + 0.25) - tanh (0.25): the offset makes the first stage
    // asymmetric, and silence stays silence.
    static void firstStage (float* data, int numSamples, Glide drive) noexcept;

    // data = tanh (drive x data). A block may be shaped in parts: firstIndex is where data
    // starts within the block the glide spans (a multiple of four keeps the same samples).
    static void secondStage (float* data, int numSamples, Glide drive, int firstIndex = 0) noexcept;

    // c = cleanCurve (cleanDrive x clean) x cleanOutput; distortion += mix x (c - distortion).
    static void cleanAndMix (float* distortion, const float* clean, int numSamples,
                             Glide cleanDrive, Glide cleanOutput, Glide mix) noexcept;

    // c / (c^4 + 1)^(1/4): linear for small c, levelling out at plus or minus 1.
    static float cleanCurve (float c) noexcept;
};
