#pragma once
// Qt's AVX code (its image fill among it) may return with the upper halves
// of the vector registers still in use. On x86 the frame code's SSE loops
// then run several times slower until the halves are cleared, so its entry
// points clear them first. Builds for AVX emit VEX code that pays nothing.
namespace vectorstate {

inline void clearUpperHalves()
{
#if defined(__x86_64__) && !defined(__AVX__)
    if (__builtin_cpu_supports("avx"))
        asm volatile("vzeroupper");
#endif
}

}  // namespace vectorstate
