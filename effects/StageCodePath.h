#pragma once

#include "processor/Avx2Target.h"

// Which build of an effect stage's work runs: the one for AVX2 and FMA where the processor has
// them, else the baseline one. The two differ only in the rounding of some sums (fused
// multiply-adds), far below hearing; the chain keeps its stages on the amplifier's path.
class StageCodePath
{
public:
    void setAvx2 (bool enabled) noexcept { avx2 = enabled && hasAvx2AndFma(); }
    bool usesAvx2() const noexcept { return avx2; }

private:
    bool avx2 = hasAvx2AndFma();
};
