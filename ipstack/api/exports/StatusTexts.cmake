# Writes the English error-text file of the IP-stack status codes from the
# status header: each code's comment, with a capital and a full stop; the
# socket errors without a line of their own say what their number means
# (the table below), else read "Socket error n.".
#   cmake -DHEADER=<kelvrnipstackStatus.h> -DOUTPUT=<file> -P StatusTexts.cmake
cmake_policy(SET CMP0057 NEW)
file(STRINGS "${HEADER}" lines REGEX "^#define kelvrnipstack(Err|Warn)")
set(body "<?xml version=\"1.0\">\n<keldocument>\n")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^#define kelvrnipstack[A-Za-z0-9_]+ .*/\\* (-?[0-9]+): (.*) \\*/$")
    message(FATAL_ERROR "status line without code and text: ${line}")
  endif()
  set(code "${CMAKE_MATCH_1}")
  set(text "${CMAKE_MATCH_2}")
  string(SUBSTRING "${text}" 0 1 first)
  string(SUBSTRING "${text}" 1 -1 rest)
  string(TOUPPER "${first}" first)
  set(text "${first}${rest}")
  if(NOT text MATCHES "[.!?]$")
    string(APPEND text ".")
  endif()
  string(REPLACE "&" "and" text "${text}")
  string(REPLACE "<" "(" text "${text}")
  string(REPLACE ">" ")" text "${text}")
  string(APPEND body "<kelerror code=\"${code}\">\n${text}\n</kelerror>\n")
  list(APPEND defined "${code}")
endforeach()
# Socket error numbers: the stack's error n (below 38), its network errors
# 2001-2032 as n + 1963, and its resolver errors 5-17 as n - 65.
set(meanings
  "5|Input/output error" "6|No such interface" "9|Bad socket descriptor" "12|Out of memory"
  "14|Bad address" "17|Already exists" "19|No such device" "23|Too many open sockets"
  "24|Too many open files" "28|No space left" "39|Operation already in progress"
  "40|Destination address required" "41|Message too long" "42|Protocol wrong type for socket"
  "43|Protocol option not available" "44|Protocol not supported" "45|Socket type not supported"
  "46|Operation not supported" "47|Protocol family not supported" "49|Address already in use"
  "50|Address not available" "51|Network is down" "52|Network unreachable"
  "53|Network dropped connection on reset" "54|Connection aborted" "55|Connection reset by peer"
  "56|No buffer space available" "57|Socket is already connected" "58|Socket is not connected"
  "59|Socket has been shut down" "60|Connection timed out" "61|Connection refused" "63|Host is down"
  "64|Host unreachable" "70|Address family of the host name not supported"
  "71|Temporary failure in name resolution" "72|Bad resolver flags" "73|Non-recoverable failure in name resolution"
  "74|Address family not supported" "75|Resolver out of memory" "76|No address for the host name"
  "77|Host name or service not known" "79|Service not supported for the socket type"
  "80|Socket type not supported" "81|Resolver system error" "82|Resolver buffer overflow")
foreach(meaning IN LISTS meanings)
  string(REPLACE "|" ";" parts "${meaning}")
  list(GET parts 0 number)
  list(GET parts 1 text)
  set(meaning_${number} "${text}")
endforeach()
foreach(number RANGE 1 198)
  math(EXPR code "-13800 - ${number}")
  if(NOT "${code}" IN_LIST defined)
    if(DEFINED meaning_${number})
      string(APPEND body "<kelerror code=\"${code}\">\n${meaning_${number}} (socket error ${number}).\n</kelerror>\n")
    else()
      string(APPEND body "<kelerror code=\"${code}\">\nSocket error ${number}.\n</kelerror>\n")
    endif()
  endif()
endforeach()
string(APPEND body "</keldocument>\n")
file(WRITE "${OUTPUT}.part" "${body}")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
