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

# A program links every library and the build record (cyc_build_info) of the
# image the build is made for.
function(tobrin_link_program target)
  set(libs "")
  foreach(lib IN LISTS TOBRIN_PROGRAM_LIBS)
    if(TARGET ${lib})
      list(APPEND libs ${lib})
    endif()
  endforeach()
  tobrin_link_whole(${target} ${libs} tobrin_build_record)
endfunction()

# The game database table: converts a rows file into <out.cpp> at build time.
#   tobrin_game_db(<rows.txt> <out.cpp> [SYMBOL <name>])
# SYMBOL names the table (default cyc_cart_db), for tables that tests compile.
function(tobrin_game_db rows out)
  cmake_parse_arguments(ARG "" "SYMBOL" "" ${ARGN})
  set(symbol cyc_cart_db)
  if(ARG_SYMBOL)
    set(symbol ${ARG_SYMBOL})
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND tobrin_gamedb ${rows} ${out} ${symbol}
    DEPENDS tobrin_gamedb ${rows}
    COMMENT "Game database table from ${rows}"
    VERBATIM)
endfunction()

# The build record of one image: a static library <name> that holds
# cyc_build_info with the image's hashes, generated at build time by the
# translator with the runtime's own parser and database.
#   tobrin_build_record(<name> IMAGE <file> [DEPENDS <targets or files>...])
# The program links the library named tobrin_build_record; tests make records
# of their own images and link them with tobrin_test(... RECORD <name>).
function(tobrin_build_record name)
  cmake_parse_arguments(ARG "" "IMAGE" "DEPENDS" ${ARGN})
  if(NOT ARG_IMAGE)
    message(FATAL_ERROR "tobrin_build_record(${name}): IMAGE is required")
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND tobrin_translate --image ${ARG_IMAGE} --record ${out}
    DEPENDS tobrin_translate ${ARG_IMAGE} ${ARG_DEPENDS}
    COMMENT "Build record for ${ARG_IMAGE}"
    VERBATIM)
  add_library(${name} STATIC ${out})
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
#   tobrin_test(<name> SOURCES ... [LIBS ...] [ROMS <asm names>...] [LABELS unit|rom] [TIMEOUT s]
#               [RECORD <build record library>])
# Unit tests (the default label) also run under the sanitizers; "rom" tests
# need the public test ROMs and run in the Release build only. A test that
# links the machine, the cartridge or the driver gets the build's own record
# unless RECORD names another.
function(tobrin_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;RECORD" "SOURCES;LIBS;ROMS;LABELS;ARGS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if("rom" IN_LIST ARG_LABELS AND NOT TOBRIN_ROM_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
  # The machine, the cartridge and the driver reach the build record (the
  # hook sites run from the machine's run loop).
  if(NOT ARG_RECORD)
    foreach(lib tobrin_driver tobrin_cartridge tobrin_machine)
      if(lib IN_LIST ARG_LIBS)
        set(ARG_RECORD tobrin_build_record)
      endif()
    endforeach()
  endif()
  if(ARG_LIBS OR ARG_RECORD)
    tobrin_link_whole(${name} ${ARG_LIBS} ${ARG_RECORD})
  endif()
  target_compile_definitions(${name} PRIVATE
    TOBRIN_SHARED_ROMS="${TOBRIN_SHARED_ROMS_DIR}"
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
