# Splits the generated code of one service into two translation units that
# compile side by side: <Service>_structs.cpp (the argument and result
# structures) and <Service>_calls.cpp (the client and the processor). The
# generated concurrent client, which nothing uses, is left out.
#   cmake -DDIR=<generated folder> -DSERVICE=<name> -P SplitGenerated.cmake
file(READ ${DIR}/${SERVICE}.cpp content)

set(opening "namespace thrift {\n")
string(FIND "${content}" "${opening}" at)
string(LENGTH "${opening}" length)
math(EXPR prologue_end "${at} + ${length}")
string(SUBSTRING "${content}" 0 ${prologue_end} prologue)

# Start of the line holding the first occurrence of `marker`.
function(line_start marker out)
  string(FIND "${content}" "${marker}" position)
  if(position EQUAL -1)
    message(FATAL_ERROR "${SERVICE}.cpp: '${marker}' not found")
  endif()
  string(SUBSTRING "${content}" 0 ${position} before)
  string(FIND "${before}" "\n" newline REVERSE)
  math(EXPR start "${newline} + 1")
  set(${out} ${start} PARENT_SCOPE)
endfunction()

line_start("${SERVICE}Client::" client_start)
line_start("${SERVICE}ConcurrentClient::" concurrent_start)

math(EXPR structs_length "${client_start} - 0")
string(SUBSTRING "${content}" 0 ${structs_length} structs)
math(EXPR calls_length "${concurrent_start} - ${client_start}")
string(SUBSTRING "${content}" ${client_start} ${calls_length} calls)

set(epilogue "\n} // namespace\n")
file(WRITE ${DIR}/${SERVICE}_structs.cpp "${structs}${epilogue}")
file(WRITE ${DIR}/${SERVICE}_calls.cpp "${prologue}\n${calls}${epilogue}")
