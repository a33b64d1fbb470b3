/*
 * Gathers the central history's connection settings from the [server] section of a file, libpq's
 * environment variables and overrides, in that order; Set lets each later source replace an
 * earlier value. ParseServerSection reads the file's text line by line and stops at the first bad
 * line, with its number. LoadServerSettings enables the server if any source asks, defaults
 * sslmode and sorts the keys into kServerKeys' order. MakeConnectArrays turns the result into
 * null-terminated arrays pointing into the settings' own strings.
 */
#include "history/server_settings.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "config/config_file.hpp"

namespace kelmir {
namespace {

constexpr const char* kDefaultSslMode = "verify-full";

// libpq's variables for the keys, as psql reads them.
const char* EnvironmentName(const std::string& key) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"host", "PGHOST"},         {"port", "PGPORT"},       {"dbname", "PGDATABASE"},
      {"user", "PGUSER"},         {"passfile", "PGPASSFILE"}, {"sslmode", "PGSSLMODE"},
      {"sslrootcert", "PGSSLROOTCERT"}};
  // Each key of kServerKeys has a variable here, so the environment loop in LoadServerSettings
  // never looks up a null name.
  for (const auto& [k, name] : kNames) {
    if (key == k) return name;
  }
  return nullptr;
}

bool IsServerKey(const std::string& key) {
  return std::any_of(std::begin(kServerKeys), std::end(kServerKeys),
                     [&](const char* k) { return key == k; });
}

std::string Trim(const std::string& text) {
  // Spaces, tabs and carriage returns are trimmed, so a file with CRLF line endings parses as one
  // with LF.
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

void Set(std::vector<std::pair<std::string, std::string>>& values, const std::string& key,
         const std::string& value) {
  // A key given again replaces its value in place, so the later line or source wins and no key
  // appears twice.
  const auto it = std::find_if(values.begin(), values.end(),
                               [&](const auto& kv) { return kv.first == key; });
  if (it != values.end()) {
    it->second = value;
  } else {
    values.emplace_back(key, value);
  }
}

// The settings in kServerKeys' order, so that two loads of the same sources compare equal.
void Order(std::vector<std::pair<std::string, std::string>>& values) {
  // A key's rank is its index in kServerKeys; every stored key is one of them and appears once, so
  // ranks are distinct and the order is fully fixed.
  auto rank = [](const std::string& key) {
    return std::find_if(std::begin(kServerKeys), std::end(kServerKeys),
                        [&](const char* k) { return key == k; }) -
           std::begin(kServerKeys);
  };
  std::stable_sort(values.begin(), values.end(),
                   [&](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
}

std::string SectionError(int line, const std::string& why) {
  return "line " + std::to_string(line) + ": " + why;
}

// The file's [server] section; present stays false for a missing file that was not named.
ServerSection ReadFile(const ServerSources& sources, const std::string& path, std::string& error) {
  std::error_code ignored;
  // The path's bytes are taken as UTF-8, so a non-ASCII name resolves on Windows as well.
  const std::filesystem::path name(std::u8string(path.begin(), path.end()));
  // A failing existence check counts as missing, so an unnamed file that can't be checked also
  // means no server.
  if (!sources.fileNamed && !std::filesystem::exists(name, ignored)) {
    return {};
  }
  const ConfigFile file = ReadConfigFile(path);
  if (!file.error.empty()) {
    error = path + ": " + file.error;
    return {};
  }
  ServerSection section = ParseServerSection(std::string(file.bytes.begin(), file.bytes.end()));
  // The section is returned along with the error, but LoadServerSettings stops on the error.
  if (!section.error.empty()) error = path + ": " + section.error;
  return section;
}

}  // namespace

std::string ServerSettings::Get(const std::string& key) const {
  for (const auto& [k, v] : values) {
    if (k == key) return v;
  }
  return {};
}

ServerSection ParseServerSection(const std::string& text) {
  ServerSection section;
  bool inServer = false;
  // A leading UTF-8 byte order mark is skipped, so it doesn't become part of the first line.
  std::size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  // `start <= size` reads a last line that has no newline; after a trailing newline, one empty
  // line past the end is read and skipped. For "a\n": "a", then "", then the loop ends at start 3.
  for (int number = 1; start <= text.size(); ++number) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[') {
      // Any bracketed line starts a section; only one named server after trimming, e.g. "[ server
      // ]", turns key reading on, and a later "[other]" turns it off.
      if (line.back() != ']') return {false, {}, SectionError(number, "a section name without ]")};
      inServer = Trim(line.substr(1, line.size() - 2)) == "server";
      section.present = section.present || inServer;
      continue;
    }
    // Lines outside [server], malformed or not, are ignored.
    if (!inServer) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
      return {false, {}, SectionError(number, "not KEY = VALUE")};
    }
    const std::string key = Trim(line.substr(0, equals));
    // Checked before the known-key test, so a password gets its own message instead of "unknown
    // key".
    if (key == "password") {
      return {false, {}, SectionError(number, "a password goes in the password file (passfile)")};
    }
    if (!IsServerKey(key)) return {false, {}, SectionError(number, "unknown key \"" + key + "\"")};
    // The value is trimmed and may be empty; an empty value is still stored.
    Set(section.values, key, Trim(line.substr(equals + 1)));
  }
  return section;
}

ServerSettingsLoad LoadServerSettings(const ServerSources& sources) {
  ServerSettings settings;
  settings.file = sources.file.empty() ? DefaultServerConfigPath() : sources.file;
  std::string error;
  const ServerSection section = ReadFile(sources, settings.file, error);
  if (!error.empty()) return {std::nullopt, error};
  // A file without a [server] section is reported as no file read.
  if (!section.present) settings.file.clear();
  settings.enabled = section.present;
  settings.values = section.values;
  auto env = [&](const std::string& name) {
    return sources.environment ? sources.environment(name) : std::nullopt;
  };
  // Only the exact value 1 enables; with no environment function every variable reads as unset.
  if (env("KELMIR_SERVER") == "1") settings.enabled = true;
  for (const char* key : kServerKeys) {
    const auto value = env(EnvironmentName(key));
    // An empty variable sets nothing, so it can't blank a value from the file.
    if (value && !value->empty()) Set(settings.values, key, *value);
  }
  for (const auto& [key, value] : sources.overrides) {
    if (!IsServerKey(key)) return {std::nullopt, "unknown server setting \"" + key + "\""};
    Set(settings.values, key, value);
    // Any override enables the server, even without a [server] section.
    settings.enabled = true;
  }
  // After this, sslmode is always among the values.
  if (settings.Get("sslmode").empty()) Set(settings.values, "sslmode", kDefaultSslMode);
  Order(settings.values);
  return {settings, {}};
}

ServerSettingsLoad LoadServerSettingsFromSystem(
    const std::string& file, std::vector<std::pair<std::string, std::string>> overrides) {
  ServerSources sources;
  sources.file = file;
  sources.fileNamed = !file.empty();
  // Variables are read with std::getenv, each at the moment LoadServerSettings asks for it.
  sources.environment = [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  sources.overrides = std::move(overrides);
  return LoadServerSettings(sources);
}

std::string WeakSslModeWarning(const std::string& sslmode) {
  // Only the exact text verify-full is quiet; e.g. require or verify-ca gets the warning.
  if (sslmode == kDefaultSslMode) return {};
  return "Warning: sslmode " + sslmode +
         " is weaker than verify-full: the server's certificate and name are not both checked";
}

ConnectArrays MakeConnectArrays(const ServerSettings& settings,
                                const std::vector<std::pair<std::string, std::string>>& extra) {
  ConnectArrays arrays;
  // The settings come first, then `extra`; a key in both is passed twice.
  for (const auto* list : {&settings.values, &extra}) {
    for (const auto& [key, value] : *list) {
      arrays.keywords.push_back(key.c_str());
      arrays.values.push_back(value.c_str());
    }
  }
  // The trailing nulls mark the end of both arrays; the pointers stay valid only while the
  // settings and `extra` live unchanged.
  arrays.keywords.push_back(nullptr);
  arrays.values.push_back(nullptr);
  return arrays;
}

}  // namespace kelmir
