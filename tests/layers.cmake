# Run by CTest (cmake -P): the layers hold. For each check, a library's own
# header compiles with that library's include folders, and a header of a
# higher layer is not found with them.
#   -DCOMPILER=<c++>  -DCOUNT=<n>
#   -DCHECK_<i>=<library>|<own header>|<higher header>
#   -DDIRS_<i>=<the library's include folders, joined by |>
set(failed 0)
foreach(i RANGE 1 ${COUNT})
  string(REPLACE "|" ";" check "${CHECK_${i}}")
  list(GET check 0 library)
  list(GET check 1 own)
  list(GET check 2 higher)
  string(REPLACE "|" ";" dirs "${DIRS_${i}}")
  list(TRANSFORM dirs PREPEND "-I")
  foreach(header ${own} ${higher})
    execute_process(COMMAND ${COMPILER} -std=c++20 -fPIC -fsyntax-only -x c++ ${dirs} -include ${header} /dev/null
                    RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
    if(header STREQUAL own AND NOT result EQUAL 0)
      message(SEND_ERROR "${library}: its own ${header} does not compile:\n${error}")
      set(failed 1)
    elseif(header STREQUAL higher AND (result EQUAL 0 OR NOT error MATCHES "${higher}: No such file"))
      message(SEND_ERROR "${library} reaches ${higher} of a higher layer (${result}):\n${error}")
      set(failed 1)
    endif()
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "a layer sees above itself")
endif()
message(STATUS "${COUNT} layer checks passed")
