# Prints the size of FILE and fails when it exceeds LIMIT bytes.
file(SIZE ${FILE} size)
math(EXPR kib "(${size} + 1023) / 1024")
math(EXPR limit_kib "${LIMIT} / 1024")
message(STATUS "INSTALL.EXE for DOS: ${size} bytes (${kib} KiB of at most ${limit_kib} KiB)")
if(size GREATER LIMIT)
  file(REMOVE ${FILE})
  message(FATAL_ERROR "INSTALL.EXE for DOS is larger than ${LIMIT} bytes")
endif()
