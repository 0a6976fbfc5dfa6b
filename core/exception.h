#pragma once

#include <stdexcept>
#include <string>

namespace quorvane {

// The base of every error that a handler lets escape to the standard error display.
// The message is UTF-8 and is shown as it stands (the display adds the closing full stop).
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace quorvane
