#pragma once
// Why a present device refused to open, and what the operator can do about it. Pure: the facts
// come from ProbeAccess (or a test), the text goes to any front end. On Windows, which has no udev
// nor device group, one text names the device and the likely holder (access_diagnosis_win.cpp).

#include <string>

namespace kelmir {

// What udev applied to one refused node, and what the system says of the user who was refused.
struct AccessFacts {
  std::string path;              // the node that refused to open
  std::string user;              // the user's login name
  std::string group;             // the group the node is given to, read and write; "": none
  bool seatAccess = false;       // udev tagged the node "uaccess": the seat's user gets it
  bool sessionInGroup = false;   // this process holds that group
  bool accountInGroup = false;   // the group database lists the user (perhaps after this login)
};

enum class AccessCase {
  RuleMissing,  // udev gave the node to no group and no seat: a rule is needed, then a replug
  NotInGroup,   // add the user to the node's group, then log in again
  Unexplained,  // everything is in place, yet the open was refused
};

struct AccessDiagnosis {
  AccessCase which = AccessCase::Unexplained;
  std::wstring text;  // one paragraph, the node's path and the user's name escaped
};

[[nodiscard]] AccessDiagnosis DiagnoseAccess(const AccessFacts& facts);

}  // namespace kelmir
