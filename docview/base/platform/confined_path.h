// qbio internal: keeps partition file operations inside the partition's
// root folder.
#pragma once

#include <string>

#include "base/platform/ref.h"

namespace qbio {

enum class FollowFinal { Yes, No };

// Makes `path` (already URL-decoded) absolute and normalised ("." and ".."
// resolved, repeated '/' dropped) into `out`. Returns false when the path
// holds a NUL byte, climbs above "/", lies outside the root folder of
// `rootURL` (compared by whole segments), or reaches outside the root's real
// location through a symbolic link. With FollowFinal::No the last component
// itself is not resolved (an operation on it acts on the link, not its
// target).
bool confinePath(const qb::String& rootURL, const qb::String& path, FollowFinal follow,
                 std::string& out);

}  // namespace qbio
