#pragma once
// The facts DiagnoseAccess needs, read from this system: the udev rules in force, the group
// database, this process's groups and the node itself.

#include <functional>
#include <string>
#include <vector>

#include "device/access_diagnosis.hpp"

namespace kelmir {

// udev's rule folders, in the order in which a file of one name overrides the same name later.
std::vector<std::string> UdevRuleFolders();

// Whether the first 70-kelmir.rules among these folders gives the node to the device group.
[[nodiscard]] bool RuleGivesGroup(const std::vector<std::string>& folders);

// Whether this process's user may read and write the node, asked without opening it: an open
// would wake the device, and list takes no lock. A node that can't be asked about counts as open.
[[nodiscard]] bool MayOpenNode(const std::string& path);

// Everything about the refused node at path, for this process's user.
[[nodiscard]] AccessFacts ProbeAccess(const std::string& path);

// Reads the facts of a refused node; tests give their own.
using AccessProbe = std::function<AccessFacts(const std::string& path)>;

}  // namespace kelmir
