# The plug-in's sources, the reading side: one list for the native yafa.zvp
# and the browser build. New files in these folders join by themselves.
get_filename_component(YAFA_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
file(GLOB YAFA_PLUGIN_SOURCES CONFIGURE_DEPENDS
  ${YAFA_SOURCE_ROOT}/plugin/*.cpp ${YAFA_SOURCE_ROOT}/container/*.cpp
  ${YAFA_SOURCE_ROOT}/decode/*.cpp ${YAFA_SOURCE_ROOT}/unpack/*.cpp)
