# The linker. Every test program links most of the player's static
# libraries, and with the toolchain's default linker (GNU ld) links were a
# quarter of a full build's step time. mold (scripts/install-deps.sh) links
# the same programs several times faster; where the compiler cannot use it,
# lld; where neither works, the toolchain's default. Debian's cross compilers
# find neither (they look for <target>-ld.mold and <target>-ld.lld), so the
# armhf build keeps GNU ld.
#   -DCX_LINKER=<mold|lld|default> asks for one linker; it must work then.
set(CX_LINKER "" CACHE STRING "Linker: mold, lld or default (empty: the first of mold, lld that works)")

include(CheckLinkerFlag)

if(CX_LINKER STREQUAL "default")
  set(cx_linkers "")
elseif(CX_LINKER)
  set(cx_linkers ${CX_LINKER})
else()
  set(cx_linkers mold lld)
endif()
set(cx_linker "")
foreach(linker IN LISTS cx_linkers)
  check_linker_flag(CXX "-fuse-ld=${linker}" CX_LINKER_WORKS_${linker})
  if(CX_LINKER_WORKS_${linker})
    set(cx_linker ${linker})
    break()
  endif()
endforeach()
if(cx_linker)
  add_link_options(-fuse-ld=${cx_linker})
  # mold 1.10 may place a small thread-local section in the gap before the
  # writable segment and start the read-only-after-relocation range there:
  # the loader's mprotect then meets an unmapped page and the program does
  # not start ("cannot apply additional memory protection after
  # relocation"). Segments that start on their own pages leave no gap.
  if(cx_linker STREQUAL "mold")
    add_link_options(-Wl,-z,separate-loadable-segments)
  endif()
  message(STATUS "Linking with ${cx_linker}")
elseif(CX_LINKER AND NOT CX_LINKER STREQUAL "default")
  message(FATAL_ERROR "CX_LINKER=${CX_LINKER}: the compiler cannot link with it")
else()
  message(STATUS "Linking with the toolchain's default linker")
endif()
