#pragma once
// Why a present device refused to open, and what the operator can do about it. Pure: the facts
// come from ProbeAccess (or a test), the text goes to any front end. On Windows, which has no udev
// rule nor device group, one text names the device and the likely holder (access_diagnosis_win.cpp).

#include <string>

namespace kelmir {

// The group the udev rule gives the bootloader's node to, read-write.
inline constexpr const char* kDeviceGroup = "plugdev";
inline constexpr const char* kUdevRuleName = "70-kelmir.rules";

// What the system says about one refused node and the user who was refused.
struct AccessFacts {
  std::string path;              // the node that refused to open
  std::string user;              // the user's login name
  bool ruleInstalled = false;    // a 70-kelmir.rules that gives the node to the group is in force
  bool sessionInGroup = false;   // this process holds the group
  bool accountInGroup = false;   // the group database lists the user (perhaps after this login)
  bool nodeInGroup = false;      // the node belongs to the group, which may read and write it
};

enum class AccessCase {
  RuleMissing,        // install the rule, then replug
  NotInGroup,         // add the user to the group, then log in again
  PluggedBeforeRule,  // the node predates the rule: replug
  Unexplained,        // everything is in place, yet the open was refused
};

struct AccessDiagnosis {
  AccessCase which = AccessCase::Unexplained;
  std::wstring text;  // one paragraph, the node's path and the user's name escaped
};

[[nodiscard]] AccessDiagnosis DiagnoseAccess(const AccessFacts& facts);

}  // namespace kelmir
