# The build names every source file; nothing is picked up by a glob. So that
# a file added or moved without a line in its list is not left out of the
# build unnoticed, each list is compared with the files on disk and the
# configure step stops on a difference, naming the file. The glob behind the
# comparison is re-read at every build, so a file added later stops the next
# build too.

get_filename_component(SPOOLSEND_REPOSITORY ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# spoolsend_check_listed(<folder> <glob> [LIST_FILE <path>] <file>...),
# called from the file that holds the list:
#   <folder>: the folder the files of the list are relative to
#   <glob>:   which files under <folder> must be listed, e.g. "*.cpp"
#   <path>:   the file that holds the list, when it is not the calling one
#   <file>:   the listed files, relative to <folder>
function(spoolsend_check_listed folder pattern)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "LIST_FILE" "")
  set(listed ${arg_UNPARSED_ARGUMENTS})
  file(GLOB_RECURSE on_disk RELATIVE ${folder} CONFIGURE_DEPENDS ${folder}/${pattern})
  set(unlisted ${on_disk})
  if(listed)
    list(REMOVE_ITEM unlisted ${listed})
  endif()
  set(missing ${listed})
  if(on_disk)
    list(REMOVE_ITEM missing ${on_disk})
  endif()
  if(NOT arg_LIST_FILE)
    set(arg_LIST_FILE ${CMAKE_CURRENT_LIST_FILE})
  endif()
  file(RELATIVE_PATH where ${SPOOLSEND_REPOSITORY} ${arg_LIST_FILE})
  file(RELATIVE_PATH shown ${SPOOLSEND_REPOSITORY} ${folder})
  foreach(name ${unlisted})
    message(SEND_ERROR "${shown}/${name} is in no source list: add it to ${where}")
  endforeach()
  foreach(name ${missing})
    message(SEND_ERROR "${shown}/${name} is listed in ${where} but does not exist")
  endforeach()
  if(unlisted OR missing)
    message(FATAL_ERROR "the source lists do not match the files on disk (see above)")
  endif()
endfunction()
