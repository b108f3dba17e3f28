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

// The frame code's row loops, which the compiler vectorises, are built twice
// on x86-64 builds for the SSE2 baseline: once more for AVX2, twice as wide,
// which the loader picks where the processor has it. Everywhere else (the
// tablets' ARM with its NEON among them) they are built once.
#if defined(__x86_64__) && !defined(__AVX2__) && (defined(__GNUC__) || defined(__clang__))
#define VESK_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VESK_VECTOR_CLONES
#endif
