# One list of warnings for every target of the project, and the sanitizer switch.
set(TRUCO_WARNING_FLAGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
    -Wimplicit-fallthrough)
if(TRUCO_WARNINGS_AS_ERRORS)
  list(APPEND TRUCO_WARNING_FLAGS -Werror)
endif()

if(TRUCO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(TRUCO_TSAN)
  if(TRUCO_SANITIZE)
    message(FATAL_ERROR "TRUCO_TSAN and TRUCO_SANITIZE cannot be combined")
  endif()
  # Asio uses std::atomic_thread_fence, which g++ warns ThreadSanitizer does not model.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  add_link_options(-fsanitize=thread)
endif()

# truco_target(<target>): applies the project's warnings to a target of ours.
function(truco_target target)
  target_compile_options(${target} PRIVATE ${TRUCO_WARNING_FLAGS})
endfunction()

# truco_hot_target(<target>): the rules, the bot and the self-play loop run millions of times a
# second in self-play and the search's playouts; their optimized builds use -O3 (after the
# configuration's own -O2, so it wins). Debug and sanitizer builds keep their flags.
# With g++ their objects also carry the compiler's intermediate code beside the machine code
# (fat LTO objects): the programs named by truco_hot_program inline across the rules' files at
# link time, every other program links the machine code as before.
set(TRUCO_HOT_LTO $<AND:$<CXX_COMPILER_ID:GNU>,$<CONFIG:Release,RelWithDebInfo>>)

# Profile-guided optimization of the hot libraries, off unless asked for: a build folder of its
# own for the self-play and playout benchmarks (bench/sim/pgo-build.sh makes one). GENERATE
# instruments them; a training run of that truco-sim leaves its profile in TRUCO_PGO_DIR; USE
# compiles them again with it. The tests, the app and CI never use it.
set(TRUCO_PGO "" CACHE STRING "Profile-guided optimization of the hot libraries: empty, GENERATE or USE")
set(TRUCO_PGO_DIR "${CMAKE_BINARY_DIR}/pgo-profile" CACHE PATH "Where the training run's profile goes")
if(TRUCO_PGO AND NOT TRUCO_PGO MATCHES "^(GENERATE|USE)$")
  message(FATAL_ERROR "TRUCO_PGO must be empty, GENERATE or USE (not ${TRUCO_PGO})")
endif()
if(TRUCO_PGO AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(FATAL_ERROR "TRUCO_PGO needs g++")
endif()
set(TRUCO_PGO_COMPILE "")
set(TRUCO_PGO_LINK "")
if(TRUCO_PGO STREQUAL "GENERATE")
  set(TRUCO_PGO_COMPILE -fprofile-generate=${TRUCO_PGO_DIR})
  set(TRUCO_PGO_LINK -fprofile-generate=${TRUCO_PGO_DIR})
elseif(TRUCO_PGO STREQUAL "USE")
  # Code the training never ran keeps its ordinary optimization, without a warning per file.
  # g++ 12 also warns of an overlapping copy inside std::string's move assignment once the
  # profile inlines it (a known false positive of -Wrestrict).
  set(TRUCO_PGO_COMPILE -fprofile-use=${TRUCO_PGO_DIR} -fprofile-partial-training
                        -Wno-missing-profile -Wno-restrict)
  set(TRUCO_PGO_LINK ${TRUCO_PGO_COMPILE})
endif()

function(truco_hot_target target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-O3>
                                           $<${TRUCO_HOT_LTO}:-flto=auto -ffat-lto-objects>
                                           ${TRUCO_PGO_COMPILE})
  # Whatever links an instrumented library links the profiling runtime too.
  if(TRUCO_PGO STREQUAL "GENERATE")
    target_link_options(${target} INTERFACE ${TRUCO_PGO_LINK})
  endif()
endfunction()

# truco_hot_program(<target>): a program whose speed is the hot libraries' (truco-sim and the
# self-play benchmarks) links them with link-time optimization in optimized g++ builds.
function(truco_hot_program target)
  target_link_options(${target} PRIVATE $<${TRUCO_HOT_LTO}:-flto=auto> ${TRUCO_PGO_LINK})
endfunction()

# A fuzz build instruments every library for coverage; only the fuzz targets link the fuzzer.
if(TRUCO_BUILD_FUZZ)
  # (clang 14 cannot compile coroutines with coverage and UBSan together, so the fuzz build uses
  # ASan only;
  # UBSan covers the same code in the sanitizer test build.)
  add_compile_options(-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address)
endif()
