# ZNPATCH.COM and the DOSBox test harness HARNESS.COM, built by the host g++
# for 16-bit real mode. The target exists whenever the compiler can target
# -m16; it is part of the default build.
include(CheckCXXSourceCompiles)

set(ZNPATCH_DOS_FLAGS
  -std=c++17 -Os -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic
  -fno-stack-protector -fno-threadsafe-statics -fno-asynchronous-unwind-tables
  --param=min-pagesize=0 -fno-delete-null-pointer-checks -nostdlib -Wall -Wextra
  # The program optimised whole at the link, each function and datum in a
  # section of its own for the link to drop what nothing uses (the same
  # flags compile and link).
  -ffunction-sections -fdata-sections -flto
  # No path of the tree or of the build folder in the programs.
  # (Each map is one argument of the commands, which may hold blanks.)
  "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=." "-ffile-prefix-map=${CMAKE_BINARY_DIR}=.")

if(ZNPATCH_DOS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(CMAKE_REQUIRED_FLAGS "-m16 -ffreestanding")
  set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)  # compile only: there is no 16-bit libc
  check_cxx_source_compiles("int f(int x) { return x + 1; }" ZNPATCH_CAN_TARGET_M16)
  unset(CMAKE_TRY_COMPILE_TARGET_TYPE)
  unset(CMAKE_REQUIRED_FLAGS)
endif()

if(ZNPATCH_CAN_TARGET_M16)
  set(dos_dir ${CMAKE_BINARY_DIR}/dos)
  file(MAKE_DIRECTORY ${dos_dir})
  set(dos_script ${CMAKE_SOURCE_DIR}/src/platform/dos/dos.ld)

  # Compiles one source for DOS; appends the object to the list `objects`.
  function(dos_compile source objects)
    get_filename_component(name ${source} NAME_WE)
    get_filename_component(dir ${source} DIRECTORY)
    get_filename_component(dirname ${dir} NAME)
    set(object ${dos_dir}/${dirname}_${name}.o)
    # The compiler's depfile names the headers the object was built from.
    add_custom_command(OUTPUT ${object}
      COMMAND ${CMAKE_CXX_COMPILER} ${ZNPATCH_DOS_FLAGS} "-I${CMAKE_SOURCE_DIR}/src"
              -MD -MF ${object}.d -c ${CMAKE_SOURCE_DIR}/${source} -o ${object}
      DEPENDS ${CMAKE_SOURCE_DIR}/${source}
      DEPFILE ${object}.d
      COMMENT "DOS: ${source}"
      VERBATIM)
    set(${objects} ${${objects}} ${object} PARENT_SCOPE)
  endfunction()

  # A drive of DOS holds the one CD put in it: the choice among the CDs a
  # hosted machine finds gives way to the drive's file as it is.
  set(dos_core_sources ${ZNPATCH_CORE_SOURCES})
  list(TRANSFORM dos_core_sources REPLACE "^src/runtime/cd_choice\\.cpp$"
       "src/runtime/cd_choice_single.cpp")
  set(znpatch_objects)
  foreach(source IN LISTS dos_core_sources ITEMS
          src/platform/dos/dos_machine.cpp src/platform/dos/libc.cpp src/platform/dos/main.cpp
          src/platform/dos/start.S src/platform/dos/isr.S)
    dos_compile(${source} znpatch_objects)
  endforeach()
  set(harness_objects)
  foreach(source tools/dos/harness.cpp tools/dos/harness_isr.S src/platform/dos/libc.cpp
          src/platform/dos/start.S)
    dos_compile(${source} harness_objects)
  endforeach()
  list(REMOVE_DUPLICATES harness_objects)
  set(crittest_objects ${znpatch_objects})
  list(FILTER crittest_objects EXCLUDE REGEX "dos_main\\.o$")
  foreach(source tools/dos/crittest.cpp tools/dos/crittest_isr.S)
    dos_compile(${source} crittest_objects)
  endforeach()

  set(hooktest_objects ${znpatch_objects})
  list(FILTER hooktest_objects EXCLUDE REGEX "dos_main\\.o$")
  dos_compile(tools/dos/hooktest.cpp hooktest_objects)

  foreach(program ZNPATCH HARNESS CRITTEST HOOKTEST)
    string(TOLOWER ${program} lower)
    add_custom_command(OUTPUT ${dos_dir}/${program}.COM
      COMMAND ${CMAKE_CXX_COMPILER} ${ZNPATCH_DOS_FLAGS} -static -no-pie
              -Wl,--nmagic,--gc-sections,--script=${dos_script},-Map=${dos_dir}/${program}.map
              ${${lower}_objects} -o ${dos_dir}/${program}.COM
      DEPENDS ${${lower}_objects} ${dos_script}
      COMMENT "DOS: linking ${program}.COM"
      VERBATIM)
  endforeach()
  add_custom_target(znpatch_com ALL
    DEPENDS ${dos_dir}/ZNPATCH.COM ${dos_dir}/HARNESS.COM ${dos_dir}/CRITTEST.COM
            ${dos_dir}/HOOKTEST.COM)
endif()
