#pragma once
// The version of this build, as `vague --version` prints it: the project's
// version for a release, with the commits since it and the commit for a
// build between releases (1.0.0+git3.gabc1234). The build writes it (from
// version.cpp.in); the Debian package carries the same.

namespace vague {

const char* Version();

}  // namespace vague
