#include "support/log_capture.h"

#include "support/log_lines.h"

namespace testsupport {

std::vector<std::string> LogCapture::out_lines() const { return masked_lines(out.text()); }
std::vector<std::string> LogCapture::err_lines() const { return masked_lines(err.text()); }

}  // namespace testsupport
