# Fails unless every file in FILES (separated by commas) exists: a step that reports
# success but wrote nothing must not pass.
string(REPLACE "," ";" files "${FILES}")
foreach(file ${files})
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "missing: ${file}")
  endif()
endforeach()
