# Writes the names that LIBRARY exports to OUTPUT, as the items of a C++ list.

if(LIBRARY MATCHES "\\.dll$")
    execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(\t[^\n]*\n)*" listing "${listing}")
    string(REGEX REPLACE "^\\[[^\n]*\n" "" listing "${listing}")
else()
    execute_process(COMMAND ${NM} --dynamic --defined-only ${LIBRARY} OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
endif()

# The name is the last word of each line.
string(REGEX REPLACE "[^\n]* ([^ \n]+)\n" "\"\\1\",\n" names "${listing}")
file(WRITE ${OUTPUT} "${names}")
