# The diagnosis of the reading side, diagnose/: why the plug-in refuses a
# file and what became of its frames, in the words the tool, libyafa, the
# web page and every host share. It uses the reading side and the standard
# library alone. One list for the native yafa_diagnose, libyafa, the fuzzers
# and the browser build; new files in the folder join by themselves.
get_filename_component(YAFA_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
file(GLOB YAFA_DIAGNOSE_SOURCES CONFIGURE_DEPENDS ${YAFA_SOURCE_ROOT}/diagnose/*.cpp)
