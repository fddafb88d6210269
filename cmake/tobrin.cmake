# Shared CMake helpers: libraries, programs, fixture ROMs and tests.

# Every subsystem folder is one static library named tobrin_<name>.
function(tobrin_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(tobrin_${name} STATIC ${ARG_SOURCES})
  target_link_libraries(tobrin_${name} PUBLIC ${ARG_DEPS})
endfunction()

# The libraries a program links, in layer order. They are linked whole: later
# subsystems register plug-ins, state sections and session keys from static
# initialisers in objects nothing else references, which a plain static link
# would drop.
set(TOBRIN_PROGRAM_LIBS
  tobrin_launcher_screens tobrin_launcher_core tobrin_window tobrin_net_lobby
  tobrin_net_session tobrin_enhancements tobrin_mods tobrin_translated
  tobrin_driver tobrin_cartridge tobrin_machine tobrin_platform
  CACHE INTERNAL "")

function(tobrin_link_program target)
  set(libs "")
  foreach(lib IN LISTS TOBRIN_PROGRAM_LIBS)
    if(TARGET ${lib})
      list(APPEND libs ${lib})
    endif()
  endforeach()
  tobrin_link_whole(${target} ${libs})
endfunction()

# Link static libraries whole (every object kept), then once more normally so
# that their own dependencies follow.
function(tobrin_link_whole target)
  set(files "")
  foreach(lib IN LISTS ARGN)
    list(APPEND files "$<TARGET_FILE:${lib}>")
  endforeach()
  target_link_libraries(${target} PRIVATE -Wl,--whole-archive ${files} -Wl,--no-whole-archive ${ARGN})
endfunction()

# Assemble a fixture ROM from 6502 source with ca65/ld65.
#   tobrin_asm_rom(<name> SOURCE <file.s> [CONFIG <file.cfg>] [INCLUDES <dir>...])
# Produces ${CMAKE_CURRENT_BINARY_DIR}/<name>.nes and a target asm_<name>;
# the variable <name>_ROM in the caller's scope holds the image path.
function(tobrin_asm_rom name)
  cmake_parse_arguments(ARG "" "SOURCE;CONFIG" "INCLUDES;DEPENDS" ${ARGN})
  if(NOT ARG_CONFIG)
    set(ARG_CONFIG ${CMAKE_SOURCE_DIR}/tests/fixtures/nrom.cfg)
  endif()
  get_filename_component(src ${ARG_SOURCE} ABSOLUTE)
  get_filename_component(cfg ${ARG_CONFIG} ABSOLUTE)
  set(obj ${CMAKE_CURRENT_BINARY_DIR}/${name}.o)
  set(rom ${CMAKE_CURRENT_BINARY_DIR}/${name}.nes)
  set(incs -I ${CMAKE_SOURCE_DIR}/tests/fixtures)
  foreach(dir IN LISTS ARG_INCLUDES)
    list(APPEND incs -I ${dir})
  endforeach()
  set(dep ${CMAKE_CURRENT_BINARY_DIR}/${name}.d)
  add_custom_command(OUTPUT ${obj}
    COMMAND ${TOBRIN_CA65} ${incs} --create-dep ${dep} -o ${obj} ${src}
    DEPENDS ${src} ${ARG_DEPENDS}
    DEPFILE ${dep}
    COMMENT "Assembling ${name}"
    VERBATIM)
  add_custom_command(OUTPUT ${rom}
    COMMAND ${TOBRIN_LD65} -C ${cfg} -o ${rom} ${obj}
    DEPENDS ${obj} ${cfg}
    COMMENT "Linking fixture ROM ${name}"
    VERBATIM)
  add_custom_target(asm_${name} DEPENDS ${rom})
  set(${name}_ROM ${rom} PARENT_SCOPE)
endfunction()

# A test program registered with CTest.
#   tobrin_test(<name> SOURCES ... [LIBS ...] [ROMS <asm names>...] [LABELS unit|rom] [TIMEOUT s])
# Unit tests (the default label) also run under the sanitizers; "rom" tests
# need the public test ROMs and run in the Release build only.
function(tobrin_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ROMS;LABELS;ARGS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if("rom" IN_LIST ARG_LABELS AND NOT TOBRIN_ROM_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
  if(ARG_LIBS)
    tobrin_link_whole(${name} ${ARG_LIBS})
  endif()
  target_compile_definitions(${name} PRIVATE
    TOBRIN_SHARED_ROMS="${TOBRIN_SHARED_ROMS}"
    TOBRIN_TEST_BIN="${CMAKE_CURRENT_BINARY_DIR}")
  foreach(rom IN LISTS ARG_ROMS)
    add_dependencies(${name} asm_${rom})
  endforeach()
  add_test(NAME ${name} COMMAND ${name} ${ARG_ARGS})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
endfunction()
