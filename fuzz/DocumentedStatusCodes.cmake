# Writes the names of the status codes that the public status header and the
# platform layer define, one per line, as an array initializer for the fuzz
# targets' status check.
#   cmake -DOUTPUT=<file> -DHEADERS="<header>|..." -P DocumentedStatusCodes.cmake
string(REPLACE "|" ";" HEADERS "${HEADERS}")
set(body "// Generated from the status headers by DocumentedStatusCodes.cmake.\n")
foreach(header IN LISTS HEADERS)
  file(STRINGS "${header}" lines REGEX "^(KELVORN_STATUS_CONST kelvorn(Err|Warn)|inline constexpr int32_t kelapalerr_)")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(KELVORN_STATUS_CONST|inline constexpr int32_t) ([A-Za-z0-9_]+) =")
      string(APPEND body "${CMAKE_MATCH_2},\n")
    endif()
  endforeach()
endforeach()
file(WRITE "${OUTPUT}.part" "${body}")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
