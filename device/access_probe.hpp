#pragma once
// The facts DiagnoseAccess needs, read from this system: what udev applied to the node (its
// group and mode, its tags), the group database and this process's groups. Which rule file did
// it does not matter: a site's own rule counts as the package's.

#include <functional>
#include <string>
#include <vector>

#include "device/access_diagnosis.hpp"

namespace kelmir {

// Whether this process's user may read and write the node, asked without opening it: an open
// would wake the device, and list takes no lock. A node that can't be asked about counts as open.
[[nodiscard]] bool MayOpenNode(const std::string& path);

// Everything about the refused node at path, for this process's user. Windows: the path alone.
[[nodiscard]] AccessFacts ProbeAccess(const std::string& path);

// Reads the facts of a refused node; tests give their own.
using AccessProbe = std::function<AccessFacts(const std::string& path)>;

}  // namespace kelmir
