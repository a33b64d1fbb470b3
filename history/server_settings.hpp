#pragma once
// Where the central history is: the [server] section of a configuration file, then libpq's own
// environment variables, then the command line, each overriding the one before. The settings go
// to libpq as keyword/value arrays: in a connection string a backslash is an escape, and a
// Windows path would break.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelmir {

// The keys a [server] section may hold, as libpq names them.
inline constexpr const char* kServerKeys[] = {"host", "port",    "dbname",     "user",
                                              "passfile", "sslmode", "sslrootcert"};

// The system-wide file: /etc/kelmir/kelmir.conf, or %ProgramData%\Kelmir\kelmir.conf.
std::string DefaultServerConfigPath();

struct ServerSources {
  std::string file;           // the configuration file; empty: the system-wide one
  bool fileNamed = false;     // given by the operator: a missing file is an error then
  // Reads an environment variable; nothing when it is not set.
  std::function<std::optional<std::string>(const std::string&)> environment;
  std::vector<std::pair<std::string, std::string>> overrides;  // from the command line
};

struct ServerSettings {
  bool enabled = false;  // a file's [server] section, KELMIR_SERVER=1, or the command line
  std::string file;      // the file read, empty when none was
  // Set keys only, in kServerKeys' order; sslmode always (verify-full unless a source says).
  std::vector<std::pair<std::string, std::string>> values;

  // The value of a key; empty when no source sets it (libpq's default applies).
  std::string Get(const std::string& key) const;
};

struct ServerSettingsLoad {
  std::optional<ServerSettings> settings;  // none when a source is wrong
  std::string error;                       // which source, and what is wrong with it
};

// Reads the sources in order. A [server] key outside kServerKeys, a password in the file, and a
// file named but missing are errors; a missing system-wide file is no server.
[[nodiscard]] ServerSettingsLoad LoadServerSettings(const ServerSources& sources);

// The settings read from this process's environment and the system-wide or named file.
[[nodiscard]] ServerSettingsLoad LoadServerSettingsFromSystem(
    const std::string& file, std::vector<std::pair<std::string, std::string>> overrides = {});

// Parses a configuration file's text: the [server] section's keys, or the error with its line.
struct ServerSection {
  bool present = false;
  std::vector<std::pair<std::string, std::string>> values;
  std::string error;
};
ServerSection ParseServerSection(const std::string& text);

// The warning for an sslmode weaker than verify-full; empty for verify-full.
std::string WeakSslModeWarning(const std::string& sslmode);

// Arrays for PQconnectdbParams: null-terminated, pointing into the settings (and `extra`), which
// must outlive them.
struct ConnectArrays {
  std::vector<const char*> keywords;
  std::vector<const char*> values;
};
ConnectArrays MakeConnectArrays(const ServerSettings& settings,
                                const std::vector<std::pair<std::string, std::string>>& extra);
ConnectArrays MakeConnectArrays(const ServerSettings&,
                                std::vector<std::pair<std::string, std::string>>&&) = delete;

}  // namespace kelmir
