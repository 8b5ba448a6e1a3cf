# Writes an error-text file with the product status codes of the public
# status header, so the example's simulated installation can describe a
# failure: the description is the code's comment, else its name.
#   cmake -DHEADER=<kelvornStatus.h> -DOUTPUT=<file> -P StatusTexts.cmake
file(STRINGS "${HEADER}" lines REGEX "^KELVORN_STATUS_CONST kelvorn(Err|Warn)")
set(body "<?xml version=\"1.0\"?>\n<keldocument>\n")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^KELVORN_STATUS_CONST (kelvorn[A-Za-z0-9_]+) = (\\(int32_t\\))?(0x[3B]FF63[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]);(.*)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  set(code "${CMAKE_MATCH_3}")
  set(text "${name}")
  if(CMAKE_MATCH_4 MATCHES "/\\*(.*)\\*/")
    string(STRIP "${CMAKE_MATCH_1}" comment)
    set(text "${comment} (${name})")
  endif()
  string(REPLACE "<" "(" text "${text}")
  string(REPLACE ">" ")" text "${text}")
  string(APPEND body "<kelerror code=\"${code}\">\n${text}\n</kelerror>\n")
endforeach()
string(APPEND body "</keldocument>\n")
file(WRITE "${OUTPUT}.part" "${body}")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
