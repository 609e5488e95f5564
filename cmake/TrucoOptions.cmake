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
function(truco_hot_target target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-O3>
                                           $<${TRUCO_HOT_LTO}:-flto=auto -ffat-lto-objects>)
endfunction()

# truco_hot_program(<target>): a program whose speed is the hot libraries' (truco-sim and the
# self-play benchmarks) links them with link-time optimization in optimized g++ builds.
function(truco_hot_program target)
  target_link_options(${target} PRIVATE $<${TRUCO_HOT_LTO}:-flto=auto>)
endfunction()

# A fuzz build instruments every library for coverage; only the fuzz targets link the fuzzer.
if(TRUCO_BUILD_FUZZ)
  # (clang 14 cannot compile coroutines with coverage and UBSan together, so the fuzz build uses
  # ASan only;
  # UBSan covers the same code in the sanitizer test build.)
  add_compile_options(-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address)
endif()
