# The DOS programs: C++ compiled for real mode by clang (-m16: 32-bit code
# with size prefixes, run by any 386) and linked by ld.lld with the DOS layer
# of system/dos/ into MZ programs of one 64 KiB segment under build/dos. Each
# folder declares its own with add_dos_program when DOS_FOUND is set;
# add_dos_assembly makes the small ones of one assembly file.
set(DOS_OUT ${CMAKE_BINARY_DIR}/dos)
set(DOS_CHECK_SIZE ${CMAKE_CURRENT_LIST_DIR}/check_size.cmake)

find_program(DOS_CLANGXX NAMES clang++ clang++-14)
find_program(DOS_LLD NAMES ld.lld ld.lld-14)

set(DOS_FLAGS -m16 -march=i386 -std=c++17 -Os -fno-exceptions -fno-rtti -fno-pic
    -fno-asynchronous-unwind-tables -fno-threadsafe-statics -ffunction-sections -fdata-sections
    -Wall -Wextra -Wpedantic -Wshadow -Werror -I${CMAKE_SOURCE_DIR})

# Whether the C++ library's headers serve in real mode: they need the 32-bit
# multilib headers.
set(dos_skipped "")
if(NOT DOS_CLANGXX)
  set(dos_skipped "clang++ was not found")
elseif(NOT DOS_LLD)
  set(dos_skipped "ld.lld was not found")
else()
  set(probe ${CMAKE_BINARY_DIR}/CMakeFiles/dos_probe.cc)
  file(WRITE ${probe} "#include <string>\n#include <vector>\n#include <memory>\n")
  execute_process(COMMAND ${DOS_CLANGXX} ${DOS_FLAGS} -fsyntax-only ${probe}
                  RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
  if(NOT probe_result EQUAL 0)
    set(dos_skipped "clang++ -m16 cannot use the C++ headers (the 32-bit ones of g++-multilib are missing)")
  endif()
endif()
if(dos_skipped)
  message(STATUS "DOS program skipped: ${dos_skipped}; scripts/setup installs what it needs")
  set(DOS_FOUND FALSE)
else()
  set(DOS_FOUND TRUE)
endif()

# Compiles `source` for DOS into an object of the current build folder, with
# the flags `extra_flags` beside the DOS flags, and sets `object_variable` to
# its path.
function(dos_compile source headers extra_flags object_variable)
  get_filename_component(source ${source} ABSOLUTE)
  get_filename_component(folder ${source} DIRECTORY)
  get_filename_component(folder ${folder} NAME)
  get_filename_component(name ${source} NAME_WE)
  set(object ${CMAKE_CURRENT_BINARY_DIR}/${folder}_${name}.o)
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${DOS_CLANGXX} ${DOS_FLAGS} ${extra_flags} -c ${source} -o ${object}
    DEPENDS ${source} ${headers}
    COMMENT "Compiling ${folder}/${name}.cc for DOS"
    VERBATIM)
  set(${object_variable} ${object} PARENT_SCOPE)
endfunction()

# add_dos_program(<target> OUTPUT <program> MAX_SIZE <bytes> SOURCES <file>...
#                 [HEADERS <file>...] [FLAGS <flag>...] [STACK_SIZE <bytes>])
# The target <target>, built by default, links the tiny-model MZ program
# <program> (a path) from the DOS layer and SOURCES, compiled with FLAGS too,
# and fails the build when it is larger than MAX_SIZE bytes. Its stack has
# STACK_SIZE bytes, 4 KiB without it (install.ld). The DOS layer's objects
# are compiled once, by the target dos_layer of system/dos/, and linked by
# path: the linker keeps only what a program uses, and folds functions whose
# code is the same and whose addresses no one compares (--icf=safe: the
# destructors and small helpers that templates and classes repeat), which
# keeps the stubs that travel with every archive small.
function(add_dos_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT;MAX_SIZE;STACK_SIZE" "SOURCES;HEADERS;FLAGS")
  get_target_property(layer_objects dos_layer DOS_OBJECTS)
  get_target_property(layer_headers dos_layer DOS_HEADERS)
  get_target_property(link_script dos_layer DOS_LINK_SCRIPT)
  set(objects ${layer_objects})
  foreach(source ${arg_SOURCES})
    dos_compile(${source} "${arg_HEADERS};${layer_headers}" "${arg_FLAGS}" object)
    list(APPEND objects ${object})
  endforeach()
  set(stack "")
  if(arg_STACK_SIZE)
    set(stack --defsym=__stack_size=${arg_STACK_SIZE})
  endif()
  get_filename_component(output_folder ${arg_OUTPUT} DIRECTORY)
  get_filename_component(name ${arg_OUTPUT} NAME)
  add_custom_command(
    OUTPUT ${arg_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${output_folder}
    COMMAND ${DOS_LLD} -m elf_i386 -T ${link_script} --gc-sections --icf=safe ${stack}
            --oformat binary -o ${arg_OUTPUT} ${objects}
    COMMAND ${CMAKE_COMMAND} -DFILE=${arg_OUTPUT} -DLIMIT=${arg_MAX_SIZE} -P ${DOS_CHECK_SIZE}
    DEPENDS ${objects} ${link_script} ${DOS_CHECK_SIZE}
    COMMENT "Linking ${name} for DOS"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${arg_OUTPUT})
  # The layer's objects are another folder's outputs: they must exist, and be
  # current, before this folder links them.
  add_dependencies(${target} dos_layer)
endfunction()

# add_dos_assembly(<program> <source> [DEFINES <flag>...]
#                  [LINK_SCRIPT <file>] [LINK <option>...] COMMENT <text>)
# Assembles the one-file DOS program <program> (a path) from <source> with
# DEFINES and links it by LINK_SCRIPT and the ld.lld options LINK. Adds
# <program> to the caller's list `dos_assembly_programs`, for its target.
function(add_dos_assembly program source)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "LINK_SCRIPT;COMMENT" "DEFINES;LINK")
  get_filename_component(source ${source} ABSOLUTE)
  get_filename_component(output_folder ${program} DIRECTORY)
  get_filename_component(name ${program} NAME_WE)
  set(object ${CMAKE_CURRENT_BINARY_DIR}/${name}.o)
  set(link ${arg_LINK})
  if(arg_LINK_SCRIPT)
    set(link -T ${arg_LINK_SCRIPT} ${link})
  endif()
  add_custom_command(
    OUTPUT ${program}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${output_folder}
    COMMAND ${DOS_CLANGXX} -m16 -march=i386 ${arg_DEFINES} -c ${source} -o ${object}
    COMMAND ${DOS_LLD} -m elf_i386 ${link} --oformat binary -o ${program} ${object}
    DEPENDS ${source} ${arg_LINK_SCRIPT}
    COMMENT "${arg_COMMENT}"
    VERBATIM)
  set(dos_assembly_programs ${dos_assembly_programs} ${program} PARENT_SCOPE)
endfunction()

# copy_dos_program(<program> <folder> COMMENT <text>)
# Copies the DOS program <program> (a path under build/dos) into <folder>,
# where a host program that ships it finds it, as <folder>/<its name>.
function(copy_dos_program program folder)
  cmake_parse_arguments(ARG "" "COMMENT" "" ${ARGN})
  get_filename_component(name ${program} NAME)
  add_custom_command(
    OUTPUT ${folder}/${name}
    COMMAND ${CMAKE_COMMAND} -E copy ${program} ${folder}/${name}
    DEPENDS ${program}
    COMMENT ${ARG_COMMENT}
    VERBATIM)
endfunction()
