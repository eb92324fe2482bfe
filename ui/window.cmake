# The desktop program: everything of the window in a static library (so the tests can link
# it), and the executable that only starts it.
find_package(Qt6 REQUIRED COMPONENTS Widgets)

set(VELBROOK_RESOURCES_DIR ${PROJECT_SOURCE_DIR}/resources)

add_library(velbrook_ui STATIC
  art/app_icon.cpp art/app_icon.h
  art/banner_art.cpp art/banner_art.h
  command_ids.h
  compression_menu.cpp compression_menu.h
  control_table.cpp control_table.h
  default_image_name.cpp default_image_name.h
  dialog_seams.cpp dialog_seams.h
  dialog_units.cpp dialog_units.h
  disk_chooser.cpp disk_chooser.h
  disk_dialog.cpp disk_dialog.h
  disk_dialog_layout.h
  disk_list_view.cpp disk_list_view.h
  dynamic_layout.cpp dynamic_layout.h
  entry_question.cpp entry_question.h
  endpoint_menus.cpp endpoint_menus.h
  file_dialogs.cpp file_dialogs.h
  help_page.cpp help_page.h
  log_pane.cpp log_pane.h
  main_controls.cpp main_controls.h
  message_boxes.cpp message_boxes.h
  path_text.cpp path_text.h
  resources_init.cpp resources_init.h
  velbrook_app.cpp velbrook_app.h
  velbrook_dialog.cpp velbrook_dialog.h
  velbrook_dialog_job.cpp
  velbrook_dialog_selection.cpp
  ${VELBROOK_RESOURCES_DIR}/velbrook.qrc
)
set_target_properties(velbrook_ui PROPERTIES AUTOMOC ON AUTORCC ON)
target_include_directories(velbrook_ui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(velbrook_ui PUBLIC velbrook_engine velbrook_disks velbrook_qtsettings Qt6::Widgets)

add_executable(velbrook main.cpp)
target_link_libraries(velbrook PRIVATE velbrook_ui)

# The user guide sits at <prefix>/share/velbrook/help beside <prefix>/bin/velbrook. The build
# tree gets the same layout (<build>/share/velbrook/help beside <build>/ui/velbrook), so the
# program finds its guide the same way whether installed or run from the build.
set(VELBROOK_HELP_FILES ${VELBROOK_RESOURCES_DIR}/help/index.html)
set(VELBROOK_BUILT_HELP_DIR ${CMAKE_BINARY_DIR}/share/velbrook/help)
add_custom_command(
  OUTPUT ${VELBROOK_BUILT_HELP_DIR}/index.html
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELBROOK_BUILT_HELP_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VELBROOK_HELP_FILES} ${VELBROOK_BUILT_HELP_DIR}
  DEPENDS ${VELBROOK_HELP_FILES}
  COMMENT "Placing the user guide beside the built program")
add_custom_target(velbrook_help DEPENDS ${VELBROOK_BUILT_HELP_DIR}/index.html)
add_dependencies(velbrook velbrook_help)
# Installation: packaging/CMakeLists.txt.
