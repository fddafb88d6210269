# Shared CMake helpers: libraries, programs, fixture ROMs and tests.

# Every subsystem folder is one library named tobrin_<name>: static, or shared
# in a test build that asks for it (TOBRIN_SHARED_LIBRARIES).
function(tobrin_library name)
  cmake_parse_arguments(ARG "UNITY" "" "SOURCES;DEPS" ${ARGN})
  add_library(tobrin_${name} ${TOBRIN_LIBRARY_KIND} ${ARG_SOURCES})
  # Sources name headers by their path from the top of the tree
  # ("machine/cpu.h"); whatever links the library reads them the same way.
  target_include_directories(tobrin_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(tobrin_${name} PUBLIC ${ARG_DEPS})
  # UNITY: with TOBRIN_UNITY_BUILD on (./run-tests turns it on) the sources
  # are compiled eight to a unit, which reads the headers they share once (a
  # third of the library's compile). Their file-local names (static,
  # anonymous namespace) must then differ across the library: which sources
  # share a unit follows their list, which differs on Windows, and
  # -DCMAKE_UNITY_BUILD_BATCH_SIZE=0 beside the option (each library one
  # unit) shows every clash. A source may instead keep a file-local name in a
  # namespace TOBRIN_UNIT_ID inside its anonymous one, and call it
  # TOBRIN_UNIT_ID::name: in a unit that namespace is the source's own;
  # compiled alone, it is anonymous. A macro a source defines is undefined
  # at its end, and a program that uses one source links its whole unit:
  # what the library calls must be there in every program that links it.
  # A build by hand leaves the option off: every source is compiled alone,
  # which checks that it compiles by itself and gives it its own entry in
  # compile_commands.json (the flags clangd and clang-tidy read).
  if(ARG_UNITY AND TOBRIN_UNITY_BUILD)
    set_target_properties(tobrin_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_UNIQUE_ID TOBRIN_UNIT_ID)
  elseif(ARG_UNITY)
    target_compile_definitions(tobrin_${name} PRIVATE TOBRIN_UNIT_ID=)
  endif()
endfunction()

# The libraries a program links, in layer order, top first: each uses only
# libraries after it (the machine reaches the program only through the
# services the driver installs). Each names what it uses, so a plain static
# link orders them.
set(TOBRIN_PROGRAM_LIBS
  tobrin_driver tobrin_launcher_glue tobrin_launcher_screens tobrin_launcher_core tobrin_net_lobby_nes tobrin_window tobrin_net_match tobrin_net_lobby
  tobrin_translated tobrin_driver_core tobrin_net_nes tobrin_stand_in_module tobrin_mods
  tobrin_machine tobrin_cartridge tobrin_session_text tobrin_platform
  CACHE INTERNAL "")

# A program links every library and the build record (cyc_build_info) of the
# image the build is made for, with its translated code when it has one
# (RECORD names another translation than the build's own).
function(tobrin_link_program target)
  cmake_parse_arguments(ARG "" "RECORD" "" ${ARGN})
  if(NOT ARG_RECORD)
    set(ARG_RECORD tobrin_build_record)
  endif()
  set(libs "")
  foreach(lib IN LISTS TOBRIN_PROGRAM_LIBS)
    if(TARGET ${lib})
      list(APPEND libs ${lib})
    endif()
  endforeach()
  tobrin_link_record(${target} ${ARG_RECORD} ${libs})
  # Exported symbols name the functions in a crash report's backtrace (on
  # Linux; a Windows report names modules and offsets).
  if(NOT WIN32)
    set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  endif()
endfunction()

# Links a build record library, and the translated code made with it when
# there is one (waiting for its self-check), with the given libraries. Both
# are linked whole. The record is chosen per program while libraries far
# below name it (the driver's core reads cyc_build_info), an order a plain
# static link cannot express; the runtime finds the code's dispatch tables
# through a weak reference (a build without translated code has none), which
# a plain static link would not resolve.
function(tobrin_link_record target record)
  tobrin_link_record_only(${target} ${record} ${ARGN})
  if(TARGET ${record}_code)
    tobrin_link_whole(${target} ${record}_code)
    add_dependencies(${target} ${record}_checked)
  endif()
endfunction()

# The build record alone, without translated code, with the given libraries.
function(tobrin_link_record_only target record)
  tobrin_link_whole(${target} ${record})
  target_link_libraries(${target} PRIVATE ${ARGN})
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
#   tobrin_build_record(<name> IMAGE <file> [BIOS <file>] [TITLE <text>]
#                       [DEPENDS <targets or files>...])
# A disk image needs the BIOS the build is made with (BIOS). TITLE is what the
# program calls the image (default: the image's file name without its
# extension). The program links the library named tobrin_build_record; tests
# make records of their own images and link them with
# tobrin_test(... RECORD <name>).
function(tobrin_build_record name)
  cmake_parse_arguments(ARG "" "IMAGE;BIOS;TITLE" "DEPENDS" ${ARGN})
  if(NOT ARG_IMAGE)
    message(FATAL_ERROR "tobrin_build_record(${name}): IMAGE is required")
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  set(bios "")
  if(ARG_BIOS)
    get_filename_component(bios_path ${ARG_BIOS} ABSOLUTE)
    set(bios --bios ${bios_path})
  endif()
  set(title "")
  if(ARG_TITLE)
    set(title --title ${ARG_TITLE})
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${TOBRIN_TRANSLATOR} --image ${ARG_IMAGE} ${bios} ${title} --record ${out}
    DEPENDS ${TOBRIN_TRANSLATOR} ${ARG_IMAGE} ${ARG_BIOS} ${ARG_DEPENDS}
    COMMENT "Build record for ${ARG_IMAGE}"
    VERBATIM)
  add_library(${name} STATIC ${out})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()

# The translation of one image by one plan, made at build time:
#   tobrin_translation(<name> IMAGE <file> PLAN <plan> [SEEDS <miss log>]
#                      [TITLE <text>] [DEPENDS <targets or files>...] [TEST_CODE | LIGHT | BENCH])
# TEST_CODE builds the translated functions as test code (tobrin_test_code):
# for images only tests run, never for one a benchmark times. LIGHT builds
# them lightly optimised (tobrin_light_translation), for images only tests
# run whose code must take the program's paths. BENCH marks a translation a
# benchmark times: built like the program, or lightly where
# TOBRIN_TIMED_BENCHMARKS is off.
# SEEDS adds the seed lines of a miss log (made at build time, say) to the
# plan's.
# Makes the static library <name>, the build record (cyc_build_info with the
# plan's hook sites), and <name>_code, the translated functions with their
# dispatch tables (cyc_build_native_tables). The translator prints a one-line
# summary while it runs and leaves its report in <name>/report.txt. The same
# image, plan and seeds are translated once per build: a later call under
# another name makes <name>, <name>_code and <name>_checked stand for the
# first translation. A self-check program,
# <name>_selfcheck, then calls every function at every address of its window;
# the target <name>_checked runs it and fails the build when a function and
# the tables disagree. Whatever links <name>_code depends on <name>_checked.
function(tobrin_translation name)
  cmake_parse_arguments(ARG "TEST_CODE;LIGHT;BENCH" "IMAGE;PLAN;SEEDS;TITLE" "DEPENDS" ${ARGN})
  if(NOT ARG_IMAGE OR NOT ARG_PLAN)
    message(FATAL_ERROR "tobrin_translation(${name}): IMAGE and PLAN are required")
  endif()
  set(seeds "")
  set(seeds_file "")
  if(ARG_SEEDS)
    get_filename_component(seeds_file ${ARG_SEEDS} ABSOLUTE)
    set(seeds --seeds ${seeds_file})
  endif()
  get_filename_component(plan ${ARG_PLAN} ABSOLUTE)
  get_filename_component(image ${ARG_IMAGE} ABSOLUTE)
  set(title "")
  if(ARG_TITLE)
    set(title --title ${ARG_TITLE})
  endif()
  string(SHA1 key "${image}|${plan}|${seeds_file}|${ARG_TITLE}")
  get_property(first GLOBAL PROPERTY TOBRIN_TRANSLATION_${key})
  if(first)
    add_library(${name} ALIAS ${first})
    add_library(${name}_code ALIAS ${first}_code)
    add_custom_target(${name}_checked)
    add_dependencies(${name}_checked ${first}_checked)
    return()
  endif()
  set_property(GLOBAL PROPERTY TOBRIN_TRANSLATION_${key} ${name})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name})
  # The translator writes four functions for every unit of the plan; their
  # file names follow from the plan's unit lines.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${plan})
  file(STRINGS ${plan} unit_lines REGEX "^[ \t]*unit[ \t]")
  set(functions "")
  foreach(line IN LISTS unit_lines)
    if(NOT line MATCHES "^[ \t]*unit[ \t]+0*([0-9]+)[ \t]+\\$([0-9A-Fa-f]+)")
      message(FATAL_ERROR "${plan}: unreadable unit line: ${line}")
    endif()
    set(page ${CMAKE_MATCH_1})
    math(EXPR window "0x${CMAKE_MATCH_2}")
    string(LENGTH "${page}" digits)
    if(digits EQUAL 1)
      set(page "00${page}")
    elseif(digits EQUAL 2)
      set(page "0${page}")
    endif()
    foreach(q 0 1 2 3)
      math(EXPR address "${window} + ${q} * 1024" OUTPUT_FORMAT HEXADECIMAL)
      string(REPLACE "0x" "" address ${address})
      string(TOLOWER ${address} address)
      list(APPEND functions ${dir}/gen_page${page}_${address}.cpp)
    endforeach()
  endforeach()
  add_custom_command(
    OUTPUT ${dir}/record.cpp ${dir}/tables.cpp ${functions}
    COMMAND ${TOBRIN_TRANSLATOR} --image ${ARG_IMAGE} --plan ${plan} ${seeds} ${title} --out ${dir}
    DEPENDS ${TOBRIN_TRANSLATOR} ${ARG_IMAGE} ${plan} ${ARG_SEEDS} ${ARG_DEPENDS}
    COMMENT "Translating ${ARG_IMAGE} by ${ARG_PLAN}"
    VERBATIM)
  add_library(${name} STATIC ${dir}/record.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  add_library(${name}_code STATIC ${dir}/tables.cpp ${functions})
  set_source_files_properties(${dir}/tables.cpp PROPERTIES COMPILE_DEFINITIONS CYC_BUILD_NATIVE_TABLES_HERE)
  target_link_libraries(${name}_code PUBLIC tobrin_machine)
  # Under the sanitizers every translation serves tests alone: the build
  # makes no program for players and times nothing.
  if(ARG_TEST_CODE)
    tobrin_test_translation(${name}_code)
  elseif(ARG_LIGHT OR (ARG_BENCH AND NOT TOBRIN_TIMED_BENCHMARKS) OR TOBRIN_SANITIZE)
    tobrin_light_translation(${name}_code)
  else()
    # The generated functions are long runs of fetches and accesses, each
    # with its batched cycle written out: the RTL pass that moves loads and
    # stores across them (GCSE) takes most of their build and finds little.
    target_compile_options(${name}_code PRIVATE -fno-gcse)
  endif()
  # A cross build cannot run its self-check here; the native build checks
  # the same translation.
  if(CMAKE_CROSSCOMPILING)
    add_custom_target(${name}_checked)
    return()
  endif()
  # The self-check's own sources are the same for every translation:
  # compiled once.
  if(NOT TARGET tobrin_selfcheck_objs)
    add_library(tobrin_selfcheck_objs OBJECT EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tools/translate/selfcheck.cpp
                ${CMAKE_SOURCE_DIR}/tools/translate/check_tables.cpp)
    target_link_libraries(tobrin_selfcheck_objs PRIVATE tobrin_machine tobrin_cartridge tobrin_platform)
  endif()
  add_executable(${name}_selfcheck $<TARGET_OBJECTS:tobrin_selfcheck_objs>)
  tobrin_link_whole(${name}_selfcheck ${name}_code)
  target_link_libraries(${name}_selfcheck PRIVATE ${name} tobrin_machine tobrin_cartridge tobrin_platform)
  add_custom_command(OUTPUT ${dir}/selfcheck.ok
    COMMAND ${name}_selfcheck
    COMMAND ${CMAKE_COMMAND} -E touch ${dir}/selfcheck.ok
    DEPENDS ${name}_selfcheck
    COMMENT "Self-check of the translation ${name}"
    VERBATIM)
  set(all ALL)
  if(TOBRIN_UNIT_TESTS_ONLY)
    set(all "")
  endif()
  add_custom_target(${name}_checked ${all} DEPENDS ${dir}/selfcheck.ok)
endfunction()

# A program made for one image and its plan: the driver's entry (or SOURCES),
# every library, and the translation of the image.
#   tobrin_program(<target> IMAGE <file> [PLAN <plan> | BIOS <file>] [SOURCES ...] [DEPENDS ...]
#                  [GAME_MODULE <library>] [LIGHT])
# The translation's libraries are named <target>_translation and
# <target>_translation_code. Without a plan the program carries the image's
# build record alone (<target>_record) and interprets every instruction. A
# disk image is built with the disk system BIOS (BIOS, no plan): the record
# names it, and headless runs use it when no --fds-bios is given. LIGHT: the
# translation is lightly optimised (a program only tests run).
function(tobrin_program target)
  cmake_parse_arguments(ARG "LIGHT" "IMAGE;PLAN;BIOS;GAME_MODULE" "SOURCES;DEPENDS" ${ARGN})
  if(NOT ARG_SOURCES)
    # The driver's entry is the same for every such program: compiled once.
    if(NOT TARGET tobrin_program_main)
      add_library(tobrin_program_main OBJECT EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/program/main.cpp)
      target_link_libraries(tobrin_program_main PRIVATE tobrin_driver)
    endif()
    set(ARG_SOURCES $<TARGET_OBJECTS:tobrin_program_main>)
  endif()
  set(light "")
  if(ARG_LIGHT)
    set(light LIGHT)
  endif()
  if(ARG_BIOS)
    if(ARG_PLAN)
      message(FATAL_ERROR "tobrin_program(${target}): a disk image is interpreted, without a plan")
    endif()
    set(record ${target}_record)
    tobrin_build_record(${record} IMAGE ${ARG_IMAGE} BIOS ${ARG_BIOS} DEPENDS ${ARG_DEPENDS})
  elseif(ARG_PLAN)
    set(record ${target}_translation)
    tobrin_translation(${record} IMAGE ${ARG_IMAGE} PLAN ${ARG_PLAN} DEPENDS ${ARG_DEPENDS} ${light})
  else()
    set(record ${target}_record)
    tobrin_build_record(${record} IMAGE ${ARG_IMAGE} DEPENDS ${ARG_DEPENDS})
  endif()
  add_executable(${target} ${ARG_SOURCES})
  # Another game module than the build's: linked whole and first, so that its
  # descriptor is the one the program finds.
  if(ARG_GAME_MODULE)
    tobrin_link_whole(${target} ${ARG_GAME_MODULE})
  endif()
  tobrin_link_program(${target} RECORD ${record})
endfunction()

# The translation of an image seeded by a run of it: a program without
# translated code (<name>_seeder) runs the image headless with RUN_ARGS and
# --miss-log, and the instruction starts it ran seed the translation by the
# plan, as a miss log appended to a plan would.
#   tobrin_seeded_translation(<name> IMAGE <file> PLAN <plan> [RUN_ARGS ...]
#                             [DEPENDS ...] [TEST_CODE | BENCH])
function(tobrin_seeded_translation name)
  cmake_parse_arguments(ARG "TEST_CODE;BENCH" "IMAGE;PLAN" "RUN_ARGS;DEPENDS" ${ARGN})
  set(test_code "")
  if(ARG_TEST_CODE)
    set(test_code TEST_CODE)
  elseif(ARG_BENCH)
    set(test_code BENCH)
  endif()
  tobrin_program(${name}_seeder IMAGE ${ARG_IMAGE} DEPENDS ${ARG_DEPENDS})
  set(log ${CMAKE_CURRENT_BINARY_DIR}/${name}.miss)
  # The miss log merges into the file it finds: start from none. A run that
  # finds the same instruction starts leaves the log as it was, so a relinked
  # seeder translates nothing again.
  add_custom_command(OUTPUT ${log}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${log}.new
    COMMAND ${name}_seeder ${ARG_IMAGE} ${ARG_RUN_ARGS} --miss-log ${log}.new
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${log}.new ${log}
    DEPENDS ${name}_seeder ${ARG_IMAGE} ${ARG_DEPENDS}
    COMMENT "Seeding the translation ${name} by a run of ${ARG_IMAGE}"
    VERBATIM)
  tobrin_translation(${name} IMAGE ${ARG_IMAGE} PLAN ${ARG_PLAN} SEEDS ${log} DEPENDS ${ARG_DEPENDS} ${test_code})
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
#   tobrin_asm_rom(<name> SOURCE <file.s> [CONFIG <file.cfg>] [OUTPUT <file name>]
#                  [INCLUDES <dir>...])
# Produces ${CMAKE_CURRENT_BINARY_DIR}/<name>.nes (or the OUTPUT name) with its
# labels beside it (<image>.labels, lines "al 00C0AB .name"), and a
# target asm_<name>; the variable <name>_ROM in the caller's scope holds the
# image path.
function(tobrin_asm_rom name)
  cmake_parse_arguments(ARG "" "SOURCE;CONFIG;OUTPUT" "INCLUDES;DEPENDS" ${ARGN})
  if(NOT ARG_OUTPUT)
    set(ARG_OUTPUT ${name}.nes)
  endif()
  if(NOT ARG_CONFIG)
    set(ARG_CONFIG ${CMAKE_SOURCE_DIR}/tests/fixtures/nrom.cfg)
  endif()
  get_filename_component(src ${ARG_SOURCE} ABSOLUTE)
  get_filename_component(cfg ${ARG_CONFIG} ABSOLUTE)
  set(obj ${CMAKE_CURRENT_BINARY_DIR}/${name}.o)
  set(rom ${CMAKE_CURRENT_BINARY_DIR}/${ARG_OUTPUT})
  set(incs -I ${CMAKE_SOURCE_DIR}/tests/fixtures)
  foreach(dir IN LISTS ARG_INCLUDES)
    list(APPEND incs -I ${dir})
  endforeach()
  set(dep ${CMAKE_CURRENT_BINARY_DIR}/${name}.d)
  add_custom_command(OUTPUT ${obj}
    COMMAND ${TOBRIN_CA65} -g ${incs} --create-dep ${dep} -o ${obj} ${src}
    DEPENDS ${src} ${ARG_DEPENDS}
    DEPFILE ${dep}
    COMMENT "Assembling ${name}"
    VERBATIM)
  add_custom_command(OUTPUT ${rom}
    BYPRODUCTS ${rom}.labels
    COMMAND ${TOBRIN_LD65} -C ${cfg} -o ${rom} -Ln ${rom}.labels ${obj}
    DEPENDS ${obj} ${cfg}
    COMMENT "Linking fixture ROM ${name}"
    VERBATIM)
  add_custom_target(asm_${name} DEPENDS ${rom})
  set(${name}_ROM ${rom} PARENT_SCOPE)
endfunction()

# Builds a target's own sources as test code: TOBRIN_TEST_CODE_FLAGS (less
# optimisation than the program) after the build type's flags.
# Under UndefinedBehaviorSanitizer the tests' own sources go without its
# checks: they are there for the code under test, which keeps them (the
# libraries, and a program's source a test compiles into itself), while in
# unoptimised test code they cost a third of its compile. AddressSanitizer
# stays on everywhere, so a buffer a test owns still has its red zones when
# the code under test writes past it.
function(tobrin_test_code target)
  if(TOBRIN_TEST_CODE_FLAGS)
    target_compile_options(${target} PRIVATE ${TOBRIN_TEST_CODE_FLAGS})
  endif()
  if(TOBRIN_SANITIZE MATCHES "undefined")
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
    get_target_property(sources ${target} SOURCES)
    set(tests_dir ${CMAKE_SOURCE_DIR}/tests)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE path)
      cmake_path(IS_PREFIX tests_dir "${path}" NORMALIZE in_tests)
      if(NOT in_tests)
        # Not the test's own code (a program's source, or a file made at
        # build time wherever the build folder lies): checked as the code
        # under test. It needs no GoogleTest, whose header was compiled
        # without these checks.
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES
          COMPILE_OPTIONS -fsanitize=undefined SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endif()
endfunction()

# A benchmark program's own sources: built like the program, or as test code
# where the build only keeps the benchmarks building (TOBRIN_TIMED_BENCHMARKS
# off).
function(tobrin_bench target)
  if(NOT TOBRIN_TIMED_BENCHMARKS)
    tobrin_test_code(${target})
  endif()
endfunction()

# Translated code that tests only compare with the interpreter, never time:
# a generated function inlines every bus call into itself, which optimising
# makes the dearest compile of the build, and the runs that check it spend
# their time in the machine, not in it. Most quarters of a test ROM hold no
# code: many small files compiled as a few units cost far less than a
# compiler start each.
function(tobrin_test_translation target)
  target_compile_options(${target} PRIVATE -O0)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 12)
endfunction()

# Translated code built lightly optimised: still optimised, so that it takes
# the batching paths of the program's own code (gen_support.h leaves them out
# of unoptimised code), at a fraction of the program's compile (-Og: a third
# less than -O1); in a few units, as test translations are.
function(tobrin_light_translation target)
  target_compile_options(${target} PRIVATE -Og)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 12)
endfunction()

# A test program registered with CTest.
#   tobrin_test(<name> SOURCES ... [LIBS ...] [ROMS <asm names>...] [LABELS unit|rom] [TIMEOUT s]
#               [RECORD <build record library>] [GAME_MODULE <library>])
# Unit tests (the default label) also run under the sanitizers; "rom" tests
# need the public test ROMs and run in the Release build only. A test that
# links the driver (or a library above it) gets the build's own record
# unless RECORD names another.
function(tobrin_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;RECORD;GAME_MODULE" "SOURCES;LIBS;ROMS;LABELS;ARGS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if("rom" IN_LIST ARG_LABELS AND NOT TOBRIN_ROM_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  tobrin_test_code(${name})
  # Test programs, which nobody is given, are linked by gold where the
  # toolchain has it: it links them in a third of the time.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT WIN32)
    target_link_options(${name} PRIVATE -fuse-ld=gold)
  endif()
  if(TARGET tobrin_test_pch)
    target_precompile_headers(${name} REUSE_FROM tobrin_test_pch)
  endif()
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main tobrin_test_support)
  # A game module of its own: linked whole ahead of the driver, whose
  # stand-in descriptor it replaces.
  if(ARG_GAME_MODULE)
    tobrin_link_whole(${name} ${ARG_GAME_MODULE})
  endif()
  # The driver reaches the build record (its hook sites, the image it was
  # made for): a test of the driver or above gets the build's own record,
  # without its translated code. The machine and the cartridge do not need
  # one. A RECORD named by the test comes with the code translated with it.
  set(own_record "")
  if(NOT ARG_RECORD)
    foreach(lib tobrin_driver tobrin_driver_core tobrin_window tobrin_launcher_screens tobrin_launcher_glue)
      if(lib IN_LIST ARG_LIBS)
        set(own_record tobrin_build_record)
      endif()
    endforeach()
  endif()
  if(ARG_RECORD)
    tobrin_link_record(${name} ${ARG_RECORD} ${ARG_LIBS})
  elseif(own_record)
    tobrin_link_record_only(${name} ${own_record} ${ARG_LIBS})
  elseif(ARG_LIBS)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  endif()
  target_compile_definitions(${name} PRIVATE
    TOBRIN_SHARED_ROMS="${TOBRIN_SHARED_ROMS_DIR}"
    TOBRIN_TEST_BIN="${CMAKE_CURRENT_BINARY_DIR}")
  foreach(rom IN LISTS ARG_ROMS)
    add_dependencies(${name} asm_${rom})
  endforeach()
  add_test(NAME ${name} COMMAND ${name} ${ARG_ARGS})
  if("thread" IN_LIST ARG_LABELS)
    add_dependencies(thread_tests ${name})
  endif()
  if("unit" IN_LIST ARG_LABELS)
    add_dependencies(unit_tests ${name})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
endfunction()

# A libFuzzer target, built only with TOBRIN_FUZZ (clang):
#   tobrin_fuzzer(<name> SOURCES ... LIBS ...)
function(tobrin_fuzzer name)
  if(NOT TOBRIN_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tobrin_test_support)
endfunction()
