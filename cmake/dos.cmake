# ZNPATCH.COM and the DOSBox test harness HARNESS.COM, built by the host g++
# for 16-bit real mode. The target exists whenever the compiler can target
# -m16; it is part of the default build.
include(CheckCXXSourceCompiles)

set(ZNPATCH_DOS_FLAGS
  -std=c++17 -Os -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic
  -fno-stack-protector -fno-threadsafe-statics -fno-asynchronous-unwind-tables
  --param=min-pagesize=0 -fno-delete-null-pointer-checks -nostdlib -Wall -Wextra)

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
  # Custom commands have no header scan of their own: every object depends
  # on every header of the sources it is built from.
  file(GLOB ZNPATCH_DOS_HEADERS CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/src/runtime/*.h ${CMAKE_SOURCE_DIR}/src/patcher/*.h
       ${CMAKE_SOURCE_DIR}/src/platform/dos/*.h ${CMAKE_SOURCE_DIR}/src/platform/dos/*.inc)

  # Compiles one source for DOS; appends the object to the list `objects`.
  function(dos_compile source objects)
    get_filename_component(name ${source} NAME_WE)
    get_filename_component(dir ${source} DIRECTORY)
    get_filename_component(dirname ${dir} NAME)
    set(object ${dos_dir}/${dirname}_${name}.o)
    add_custom_command(OUTPUT ${object}
      COMMAND ${CMAKE_CXX_COMPILER} ${ZNPATCH_DOS_FLAGS} -I${CMAKE_SOURCE_DIR}/src
              -c ${CMAKE_SOURCE_DIR}/${source} -o ${object}
      DEPENDS ${CMAKE_SOURCE_DIR}/${source} ${ZNPATCH_DOS_HEADERS}
      COMMENT "DOS: ${source}"
      VERBATIM)
    set(${objects} ${${objects}} ${object} PARENT_SCOPE)
  endfunction()

  set(znpatch_objects)
  foreach(source IN LISTS ZNPATCH_CORE_SOURCES ITEMS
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
      COMMAND ${CMAKE_CXX_COMPILER} -m16 -nostdlib -static -no-pie
              -Wl,--nmagic,--script=${dos_script},-Map=${dos_dir}/${program}.map
              ${${lower}_objects} -o ${dos_dir}/${program}.COM
      DEPENDS ${${lower}_objects} ${dos_script}
      COMMENT "DOS: linking ${program}.COM"
      VERBATIM)
  endforeach()
  add_custom_target(znpatch_com ALL
    DEPENDS ${dos_dir}/ZNPATCH.COM ${dos_dir}/HARNESS.COM ${dos_dir}/CRITTEST.COM
            ${dos_dir}/HOOKTEST.COM)
endif()
