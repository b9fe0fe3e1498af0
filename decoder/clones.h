// Hot functions built twice, for the processors of the AVX2 generation (their
// three-operand vector forms and shifts by any register) and for any x86-64;
// the loader picks one version at start-up.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KRV_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define KRV_CLONES
#endif
