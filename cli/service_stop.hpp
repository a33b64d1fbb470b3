#pragma once
// Windows: the service control manager's stop reaches the run as a stop request of
// cli/stop_source.hpp, carried as SIGTERM, so that it follows the rules of a signal.

namespace kelmir::cli {

// From now on the process is a service: the console events it still gets (a user logging off,
// the system shutting down) stop nothing; the service control manager tells it when to stop.
void TakeStopsFromService();

// The service control manager asks the service to stop: SIGTERM for the source taking requests,
// and for every source created later, since the request may come before the run takes them.
void RequestServiceStop();

}  // namespace kelmir::cli
