# Bit-exact arithmetic: no contraction of a*b+c into a fused operation (GCC
# contracts by default wherever the processor has one, as every arm64 one
# has), none of the fast-math relaxations, and on 32-bit x86 the SSE2 unit
# instead of x87, whose extended precision would round twice.
add_compile_options(-ffp-contract=off -fno-fast-math)
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86|X86|AMD64|x86_64)$")
  add_compile_options(-msse2 -mfpmath=sse)
endif()
# GCC 12's vectoriser turns a pair of double(float(x)) into a two-lane
# narrowing and widening, which value numbering then folds away: the rounding
# to float disappears. No auto-vectorisation; packed code is written by hand.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-fno-tree-vectorize)
endif()
