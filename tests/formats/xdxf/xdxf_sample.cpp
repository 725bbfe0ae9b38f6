/*
 * Builds the whole dictionary text in memory, putting each headword through the local escaping
 * helper both as key and inside its article, then writes the file in one go.
 */
#include "xdxf_sample.h"

#include <fstream>
#include <stdexcept>

namespace tarnwick::testing {
namespace {

std::string escaped(const std::string& s) {
  std::string out;
  for (const char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::filesystem::path makeXdxfSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords) {
  const std::filesystem::path path = dir / "sample.xdxf";
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<xdxf lang_from=\"ENG\" lang_to=\"ENG\" format=\"visual\">\n"
      "<full_name>Sample XDXF</full_name>\n<description>a sample</description>\n";
  for (const std::string& headword : headwords) {
    text += "<ar><k>" + escaped(headword) + "</k>\narticle of " + escaped(headword) + "</ar>\n";
  }
  text += "</xdxf>\n";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // The flush pushes buffered text out while an error can still be reported, since the destructor
  // would swallow it. A failed open lands here too: the stream is then already in a failed state.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
  return path;
}

}  // namespace tarnwick::testing
