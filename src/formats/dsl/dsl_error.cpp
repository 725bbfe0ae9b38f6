#include "formats/dsl/dsl_error.h"

#include <utility>

namespace tarnwick::dsl {

DSLError DSLError::encodingFailure(DSLEncoding detected) {
  DSLError e(Kind::encodingFailure,
             "DSL text is not valid in its encoding (" + std::string(encodingName(detected)) + ")");
  e.detected_ = detected;
  return e;
}

DSLError DSLError::fileNotReadable(std::filesystem::path url) {
  DSLError e(Kind::fileNotReadable, "DSL file not readable: " + url.string());
  e.url_ = std::move(url);
  return e;
}

DSLError DSLError::malformedHeaderLine(std::string line) {
  DSLError e(Kind::malformedHeaderLine, "malformed DSL header line: " + line);
  e.line_ = std::move(line);
  return e;
}

}  // namespace tarnwick::dsl
