# Initial cache for the fuzz tree:
#   cmake -S . -B build/fuzz -G Ninja -C fuzz/fuzz.cmake
# clang instruments every library for coverage (fuzzer-no-link) and builds
# them with AddressSanitizer and UndefinedBehaviorSanitizer; only the fuzz
# executables link libFuzzer's driver. -O1 keeps the runs fast enough to
# reach deep inputs within a short CI budget.
set(CMAKE_C_COMPILER clang CACHE STRING "")
set(CMAKE_CXX_COMPILER clang++ CACHE STRING "")
set(CMAKE_BUILD_TYPE "" CACHE STRING "")
set(PELLAM_FUZZ_FLAGS "-O1 -g1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined")
set(CMAKE_C_FLAGS "${PELLAM_FUZZ_FLAGS}" CACHE STRING "")
set(CMAKE_CXX_FLAGS "${PELLAM_FUZZ_FLAGS}" CACHE STRING "")
set(PELLAM_FUZZ ON CACHE BOOL "")
set(PELLAM_BUILD_TESTS OFF CACHE BOOL "")
