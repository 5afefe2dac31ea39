# A release build without the update signing key must not configure: its updater would install
# packages checked by TLS alone. Configures the project in a scratch folder with the release
# switch and no key, and expects the refusal.
# Usage: cmake -DSOURCE=<project> -DSCRATCH=<folder> -DGENERATOR=<generator> -P this-file
file(REMOVE_RECURSE "${SCRATCH}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${SCRATCH}" -G "${GENERATOR}"
          -DCMAKE_BUILD_TYPE=Release -DTREVANA_RELEASE=ON -DUPDATE_SIGNING_PUBLIC_KEY=
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
file(REMOVE_RECURSE "${SCRATCH}")
if(status EQUAL 0)
  message(FATAL_ERROR "A release build without UPDATE_SIGNING_PUBLIC_KEY configured:\n${output}")
endif()
if(NOT output MATCHES "UPDATE_SIGNING_PUBLIC_KEY is empty in a release build")
  message(FATAL_ERROR "The release build failed for another reason:\n${output}")
endif()
