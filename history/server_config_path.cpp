/*
 * The system-wide configuration file outside Windows: a fixed path.
 */
#include "history/server_settings.hpp"

namespace kelmir {

std::string DefaultServerConfigPath() { return "/etc/kelmir/kelmir.conf"; }

}  // namespace kelmir
