#pragma once
// Windows: `kelmir-cli station --service`, the station as the service KelmirStation that the
// installer adds. The service control manager starts it; it reads the station's arguments from
// %ProgramData%\Kelmir\station-options.txt (cli/options_file.hpp), resolves relative names
// against that folder, writes its lines to the Application event log under the source
// KelmirStation, and stops on the manager's stop as on SIGTERM.

#include <span>
#include <string>

namespace kelmir::cli {

// The command line the service is started with: exactly `station --service`.
bool IsServiceLine(std::span<const std::string> args);

// Runs the service until it stops. 0 once stopped as asked; the run's status when it ended
// before it was asked to; 2 when the service control manager did not start this process.
int RunStationService();

}  // namespace kelmir::cli
