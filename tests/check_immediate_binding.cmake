# Every program is linked with immediate binding and read-only relocations (-z now, -z relro):
# children start in the program's own memory before they exec, where a lazy symbol lookup would
# write into memory the parent shares.
# Usage: cmake -DREADELF=<readelf> -DPROGRAMS="<path>;<path>" -P this-file
foreach(program ${PROGRAMS})
  execute_process(COMMAND "${READELF}" --dynamic --program-headers --wide "${program}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${program}: ${errors}")
  endif()
  if(NOT output MATCHES "BIND_NOW|FLAGS_1[^\n]*NOW")
    message(FATAL_ERROR "${program} binds its symbols lazily (no BIND_NOW)")
  endif()
  if(NOT output MATCHES "GNU_RELRO")
    message(FATAL_ERROR "${program} has no read-only relocations (no GNU_RELRO)")
  endif()
endforeach()
