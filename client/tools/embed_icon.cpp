// Build-time generator: decodes a PNG and writes a C++ source holding its
// pixels as RGBA bytes, row by row, for default_window_icon().
//
//   embed_icon <png> <output .cpp>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Rows are copied one by one: a pixbuf's rows may carry padding.
std::string rgba_rows(GdkPixbuf* pixbuf) {
  int width = gdk_pixbuf_get_width(pixbuf);
  int height = gdk_pixbuf_get_height(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::string out;
  for (int y = 0; y < height; ++y)
    out.append(reinterpret_cast<const char*>(pixels) + static_cast<std::size_t>(y) * stride,
               static_cast<std::size_t>(width) * 4);
  return out;
}

std::string source_text(const std::string& rgba, int width, int height) {
  std::ostringstream s;
  s << "// Generated at build time by embed_icon from icons/32x32.png. Do not edit.\n"
    << "#include \"lib/app_icon.h\"\n\nnamespace tamri {\nnamespace {\n\n"
    << "constexpr unsigned width = " << width << ";\n"
    << "constexpr unsigned height = " << height << ";\n"
    << "const unsigned char rgba[width * height * 4] = {\n";
  for (std::size_t i = 0; i < rgba.size(); i += 16) {
    s << "    ";
    for (std::size_t j = i; j < i + 16 && j < rgba.size(); ++j)
      s << static_cast<unsigned>(static_cast<unsigned char>(rgba[j])) << ',';
    s << '\n';
  }
  s << "};\n\n}  // namespace\n\n"
    << "WindowIcon default_window_icon() { return {rgba, sizeof rgba, width, height}; }\n\n"
    << "}  // namespace tamri\n";
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_icon <png> <output .cpp>\n";
    return 2;
  }
  GError* error = nullptr;
  GdkPixbuf* decoded = gdk_pixbuf_new_from_file(argv[1], &error);
  if (!decoded) {
    std::cerr << "embed_icon: " << argv[1] << ": " << (error ? error->message : "cannot decode") << "\n";
    g_clear_error(&error);
    return 1;
  }
  // Four bytes a pixel even when the PNG has no alpha channel.
  GdkPixbuf* pixbuf = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
  g_object_unref(decoded);
  if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_n_channels(pixbuf) != 4) {
    std::cerr << "embed_icon: " << argv[1] << ": not an 8-bit image\n";
    if (pixbuf) g_object_unref(pixbuf);
    return 1;
  }
  std::string text = source_text(rgba_rows(pixbuf), gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf));
  g_object_unref(pixbuf);
  std::string tmp = std::string(argv[2]) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      std::cerr << "embed_icon: cannot write " << tmp << "\n";
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), argv[2]) != 0) {
    std::cerr << "embed_icon: cannot replace " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
