#pragma once
// The seeded random numbers of the transfer code: a tick to seed with and a generator whose
// state belongs to the calling thread, so two seeds from the same tick on one thread (or on
// two threads) give the same sequence, as the Windows run-time's srand/rand do.
//
//   ThreadSrand(SeedTickCount());
//   int byte = ThreadRand() % 255;

#include <cstdint>

// Milliseconds of the monotonic clock, 32 bits (GetTickCount's stand-in).
uint32_t SeedTickCount();
// Replaces the tick (tests); nullptr restores the clock. Set it while no other thread seeds.
void SetSeedTickFunctionForTesting(uint32_t (*tick)());

// Seeds the calling thread's generator.
void ThreadSrand(uint32_t seed);
// The next value of the calling thread's generator, 0 to 32767. Unseeded threads start from 1.
int ThreadRand();
