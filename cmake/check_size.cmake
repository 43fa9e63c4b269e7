# Prints the size of FILE and fails when it exceeds LIMIT bytes. PLATFORM
# names what the program is for in the messages: DOS unless given.
if(NOT DEFINED PLATFORM)
  set(PLATFORM DOS)
endif()
get_filename_component(name ${FILE} NAME)
file(SIZE ${FILE} size)
math(EXPR kib "(${size} + 1023) / 1024")
math(EXPR limit_kib "${LIMIT} / 1024")
message(STATUS "${name} for ${PLATFORM}: ${size} bytes (${kib} KiB of at most ${limit_kib} KiB)")
if(size GREATER LIMIT)
  file(REMOVE ${FILE})
  message(FATAL_ERROR "${name} for ${PLATFORM} is larger than ${LIMIT} bytes")
endif()
