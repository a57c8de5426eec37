# qel_morvak_read_target(NAME): the row of packaging/targets.tsv for the
# target NAME, as QEL_MORVAK_TARGET_<COLUMN> (the column's name in capitals)
# in the caller's scope, "-" where the target has none; "|" separates the
# NAME=VALUE items of emulator_environment, which comes as a list. Fails
# unless exactly one row names the target.
function(qel_morvak_read_target name)
  set(table ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../packaging/targets.tsv)
  file(STRINGS ${table} header LIMIT_COUNT 1)
  file(STRINGS ${table} row REGEX "^${name}\t")
  list(LENGTH row rows)
  if(NOT rows EQUAL 1)
    message(FATAL_ERROR "packaging/targets.tsv has ${rows} rows for the target ${name}, not one")
  endif()
  string(REPLACE "\t" ";" header "${header}")
  string(REPLACE "\t" ";" row "${row}")
  foreach(column value IN ZIP_LISTS header row)
    string(TOUPPER "${column}" column)
    string(REPLACE "|" ";" value "${value}")
    set(QEL_MORVAK_TARGET_${column} "${value}" PARENT_SCOPE)
  endforeach()
endfunction()
