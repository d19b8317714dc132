# Compresses FROM into TO as Debian wants it: gzip -9n, so the header holds
# no file name and no time stamp and the same input always gives the same bytes.
#
#   cmake -DGZIP=<gzip> -DFROM=<file> -DTO=<file.gz> -P gzip.cmake
get_filename_component(directory "${TO}" DIRECTORY)
file(MAKE_DIRECTORY "${directory}")
execute_process(COMMAND "${GZIP}" -9nc INPUT_FILE "${FROM}" OUTPUT_FILE "${TO}.tmp"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${TO}.tmp")
  message(FATAL_ERROR "gzip failed on ${FROM}: ${status}")
endif()
file(RENAME "${TO}.tmp" "${TO}")
