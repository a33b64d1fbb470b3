// Windows keeps no udev nor device group: what is known of a refused interface is its path.
#include "device/access_probe.hpp"

namespace kelmir {

AccessFacts ProbeAccess(const std::string& path) {
  AccessFacts facts;
  facts.path = path;
  return facts;
}

}  // namespace kelmir
