# The window icon's RGBA bytes, decoded from icons/32x32.png at build time.
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)

# Builds the generator and sets OUT_VAR to the generated .cpp.
function(tamri_app_icon OUT_VAR)
  add_executable(embed_icon ${CMAKE_CURRENT_SOURCE_DIR}/tools/embed_icon.cpp)
  target_link_libraries(embed_icon PRIVATE PkgConfig::GDK_PIXBUF)
  target_compile_options(embed_icon PRIVATE ${TAMRI_WARNINGS})
  set(png ${CMAKE_CURRENT_SOURCE_DIR}/icons/32x32.png)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/generated/app_icon.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
    COMMAND embed_icon ${png} ${out}
    DEPENDS embed_icon ${png}
    COMMENT "Decoding the window icon"
    VERBATIM)
  set(${OUT_VAR} ${out} PARENT_SCOPE)
endfunction()
