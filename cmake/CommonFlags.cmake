# One interface target carries the flags every Ovrindle target shares, the language
# standard among them. Whatever the standard, it is the standard without GNU extensions
# (-std=c++20, not gnu++20): a target property, so it is set as the default for all.
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

add_library(ovrindle_flags INTERFACE)
target_compile_features(ovrindle_flags INTERFACE cxx_std_20)
target_compile_options(ovrindle_flags INTERFACE -Wall -Wextra -Wpedantic)
target_compile_definitions(ovrindle_flags INTERFACE
  $<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)
if(WIN32)
  # Windows 10 and later; windows.h without its min and max macros.
  target_compile_definitions(ovrindle_flags INTERFACE _WIN32_WINNT=0x0A00 NOMINMAX)
endif()

# The trees built with debug information name their files relative to the checkout, so
# that ccache can give one checkout's objects to another: it leaves the build folder out of
# its key when the debug information does not hold it.
set(OVRINDLE_RELATIVE_DEBUG_PATHS "-fdebug-prefix-map=${CMAKE_SOURCE_DIR}=.")

if(OVRINDLE_SANITIZE)
  target_compile_definitions(ovrindle_flags INTERFACE _GLIBCXX_ASSERTIONS)
  target_compile_options(ovrindle_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
    ${OVRINDLE_RELATIVE_DEBUG_PATHS})
  target_link_options(ovrindle_flags INTERFACE -fsanitize=address,undefined)
endif()

if(OVRINDLE_FUZZ)
  target_compile_definitions(ovrindle_flags INTERFACE _GLIBCXX_ASSERTIONS)
  target_compile_options(ovrindle_flags INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
    -g ${OVRINDLE_RELATIVE_DEBUG_PATHS})
  target_link_options(ovrindle_flags INTERFACE -fsanitize=address,undefined)
elseif(OVRINDLE_FUZZ_COVERAGE)
  target_compile_options(ovrindle_flags INTERFACE -fprofile-instr-generate -fcoverage-mapping)
  target_link_options(ovrindle_flags INTERFACE -fprofile-instr-generate)
endif()
