# kolven_link: settings file, window placement, version text, error box,
# program launcher and window directory (included by common/CMakeLists.txt).
add_library(kolven_link STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ini_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kolven_contract.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/version.cpp
  ${CMAKE_CURRENT_LIST_DIR}/placement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/error_box.cpp
  ${CMAKE_CURRENT_LIST_DIR}/launcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_directory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_end.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_directory.h
  # Per platform: a Windows backend replaces these.
  ${CMAKE_CURRENT_LIST_DIR}/ini_file_posix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_socket_posix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_socket_linux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/launcher_posix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/launcher_linux.cpp
)
target_include_directories(kolven_link PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kolven_link PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network)
# The version set once in the top-level project() is compiled into the programs.
target_compile_definitions(kolven_link PRIVATE
  KOLVEN_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  KOLVEN_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  KOLVEN_VERSION_PATCH=${PROJECT_VERSION_PATCH}
)
# An installed program keeps its settings in the user's config folder.
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/settings_path.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS KOLVEN_INSTALL_BINDIR="${CMAKE_INSTALL_FULL_BINDIR}")
kolven_warnings(kolven_link)
kolven_moc(kolven_link)
