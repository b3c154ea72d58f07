// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the About box says: the program and its version (the one version of
// the build, as in the title), its licence, and the libraries it uses with
// their versions.
#include <QString>

namespace AboutText {

/// Rich text for the About box.
QString Text();

} // namespace AboutText
