/*
 * Picks a MIME type from a path's extension alone, by a linear scan of a fixed table; the file
 * itself is not opened, and an unlisted extension gets the generic binary type.
 */
#include "dict/resource_mime.h"

#include <array>
#include <string>
#include <utility>

namespace tarnwick::dict::ResourceMIME {

std::string_view typeForPath(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 23> kTypes = {{
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"svg", "image/svg+xml"},
      {"webp", "image/webp"},
      {"bmp", "image/bmp"},
      {"ico", "image/x-icon"},
      {"wav", "audio/wav"},
      {"mp3", "audio/mpeg"},
      {"ogg", "audio/ogg"},
      {"spx", "audio/ogg"},
      {"m4a", "audio/mp4"},
      {"aac", "audio/mp4"},
      {"css", "text/css"},
      {"js", "application/javascript"},
      {"html", "text/html"},
      {"htm", "text/html"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"", "application/octet-stream"},
  }};
  std::size_t slash = path.rfind('/');
  // Cutting at the last slash first keeps a dot in a folder name from counting: "a.b/file" has no
  // extension and matches the table's empty row.
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = last.rfind('.');
  std::string extension(dot == std::string_view::npos ? std::string_view() : last.substr(dot + 1));
  // The table's keys are lower case, so "PNG" must become "png" to match; only ASCII letters
  // change, whatever the locale.
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [ext, type] : kTypes) {
    if (ext == extension) return type;
  }
  return "application/octet-stream";
}

}  // namespace tarnwick::dict::ResourceMIME
