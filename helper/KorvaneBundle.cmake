# korvane_bundle_layout(<target> <bundle folder>)
#
# Lays out an application bundle around an executable target, as the platform expects one:
#   <bundle>/Contents/MacOS/<executable>
#   <bundle>/Contents/Resources/InstallHelper-Info.plist
#   <bundle>/Contents/Library/LaunchServices/com.Korvane.InstallHelper
# so that the executable finds the helper's property list among its resources and the service
# manager finds the helper to install.
function(korvane_bundle_layout target bundle)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${bundle}/Contents/MacOS)
  add_dependencies(${target} InstallHelper)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${bundle}/Contents/Resources ${bundle}/Contents/Library/LaunchServices
    COMMAND ${CMAKE_COMMAND} -E copy ${KORVANE_INSTALL_HELPER_PLIST} ${bundle}/Contents/Resources/InstallHelper-Info.plist
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:InstallHelper>
            ${bundle}/Contents/Library/LaunchServices/com.Korvane.InstallHelper
    VERBATIM)
endfunction()
