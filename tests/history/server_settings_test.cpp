/*
 * Tests how server connection settings are built from three layered sources: a config file, an
 * environment lookup given as a function, and command-line overrides. They also test how those
 * settings become libpq keyword/value arrays. Each case makes a ServerSources in a fresh temporary
 * directory and points its file at a written or a never-written path. It answers environment
 * lookups from a map, then checks the ServerSettingsLoad it gets back. That result holds either
 * settings, with an enabled flag and ordered key/value pairs, or an error naming the line and the
 * cause. Warnings for sslmode values other than verify-full are checked on their own.
 */
#include "history/server_settings.hpp"

#include <gtest/gtest.h>

#include <map>

#include "tests/support/fixtures.hpp"

namespace kelmir {
namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

// values is compared as an ordered vector, so the expected pairs also fix the order in which the
// loader emits keys.
struct Case {
  const char* name;
  const char* file;  // nullptr: no file
  std::map<std::string, std::string> environment;
  Values overrides;
  bool enabled;
  Values values;
};

// File < environment < command line, key by key; sslmode verify-full unless a source says.
TEST(ServerSettingsTest, EachSourceOverridesTheOneBefore) {
  // Mixes CRLF and LF line ends, leading spaces, # and ; comment lines, and a foreign [other]
  // section whose host must not be taken; only keys under [server] count.
  const char* file =
      "\xEF\xBB\xBF# station 4\r\n[other]\nhost = elsewhere\n[server]\r\n"
      " host = db.line\r\nport=5433\n; a comment\ndbname = kelmir\nuser = station4\n"
      "passfile = C:\\ProgramData\\Kelmir\\pgpass.conf\n";
  // The first case shows that libpq variables alone do not enable the server, yet PGHOST is still
  // kept. Enabling comes from KELMIR_SERVER=1 or from a file being present. In the fourth case
  // PGPASSWORD never shows up among the values.
  const Case cases[] = {
      {"no file, no variable", nullptr, {{"PGHOST", "ignored"}}, {}, false,
       {{"host", "ignored"}, {"sslmode", "verify-full"}}},
      {"KELMIR_SERVER=1 and libpq's variables", nullptr,
       {{"KELMIR_SERVER", "1"}, {"PGHOST", "h"}, {"PGPORT", "1"}, {"PGDATABASE", "d"},
        {"PGUSER", "u"}, {"PGPASSFILE", "p"}, {"PGSSLMODE", "require"}, {"PGSSLROOTCERT", "c"}},
       {}, true,
       {{"host", "h"}, {"port", "1"}, {"dbname", "d"}, {"user", "u"}, {"passfile", "p"},
        {"sslmode", "require"}, {"sslrootcert", "c"}}},
      {"the file", file, {}, {}, true,
       {{"host", "db.line"}, {"port", "5433"}, {"dbname", "kelmir"}, {"user", "station4"},
        {"passfile", "C:\\ProgramData\\Kelmir\\pgpass.conf"}, {"sslmode", "verify-full"}}},
      {"environment over file, command line over both", file,
       {{"PGHOST", "env.host"}, {"PGUSER", "envuser"}, {"PGPASSWORD", "never shown"}},
       {{"user", "cli"}, {"sslmode", "verify-ca"}}, true,
       {{"host", "env.host"}, {"port", "5433"}, {"dbname", "kelmir"}, {"user", "cli"},
        {"passfile", "C:\\ProgramData\\Kelmir\\pgpass.conf"}, {"sslmode", "verify-ca"}}},
      {"a weaker mode the file says explicitly", "[server]\nsslmode = disable\n", {}, {}, true,
       {{"sslmode", "disable"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    ServerSources sources;
    // A case without a file points at none.conf, which is never written. Because fileNamed keeps
    // its default here, the missing file is simply absent, while the error test below turns the
    // same path into an error.
    sources.file = c.file != nullptr ? dir.Write("kelmir.conf", std::string(c.file)).string()
                                     : (dir.Path() / "none.conf").string();
    // Captures c by reference; the lambda is only called inside LoadServerSettings during this
    // iteration.
    sources.environment = [&](const std::string& name) -> std::optional<std::string> {
      const auto it = c.environment.find(name);
      if (it == c.environment.end()) return std::nullopt;
      return it->second;
    };
    sources.overrides = c.overrides;
    const ServerSettingsLoad load = LoadServerSettings(sources);
    ASSERT_TRUE(load.settings) << load.error;
    EXPECT_EQ(load.settings->enabled, c.enabled);
    EXPECT_EQ(load.settings->values, c.values);
  }
}

TEST(ServerSettingsTest, AWrongSourceSaysWhereAndWhy) {
  struct Wrong {
    const char* file;  // nullptr: named but missing
    Values overrides;
    const char* error;
  };
  // Each expected text only has to occur somewhere in the reported error, so line-numbered
  // messages match whatever prefix the loader adds.
  const Wrong cases[] = {
      {"[server]\nhost = a\npassword = secret\n", {}, "line 3: a password goes in the password file"},
      {"[server]\nhostaddr = 1.2.3.4\n", {}, "line 2: unknown key \"hostaddr\""},
      {"[server\n", {}, "line 1: a section name without ]"},
      {"[server]\nhost\n", {}, "line 2: not KEY = VALUE"},
      {nullptr, {}, "none.conf: "},
      {"[server]\n", {{"options", "-c x=y"}}, "unknown server setting \"options\""},
  };
  for (const Wrong& c : cases) {
    SCOPED_TRACE(c.error);
    test::TempDir dir;
    ServerSources sources;
    sources.file = c.file != nullptr ? dir.Write("kelmir.conf", std::string(c.file)).string()
                                     : (dir.Path() / "none.conf").string();
    // With fileNamed set, a missing file yields an error beginning with its name rather than being
    // treated as absent.
    sources.fileNamed = true;
    sources.overrides = c.overrides;
    const ServerSettingsLoad load = LoadServerSettings(sources);
    EXPECT_FALSE(load.settings);
    EXPECT_NE(load.error.find(c.error), std::string::npos) << load.error;
    // The password value must not appear in any error, including the message that rejects the
    // password line itself.
    EXPECT_EQ(load.error.find("secret"), std::string::npos);
  }
}

TEST(ServerSettingsTest, OnlyVerifyFullIsWithoutWarning) {
  EXPECT_EQ(WeakSslModeWarning("verify-full"), "");
  // Every sslmode other than verify-full gets the same warning, with only the mode name changing.
  for (const char* weaker : {"verify-ca", "require", "prefer", "allow", "disable"}) {
    EXPECT_EQ(WeakSslModeWarning(weaker),
              std::string("Warning: sslmode ") + weaker +
                  " is weaker than verify-full: the server's certificate and name are not both "
                  "checked");
  }
}

// The arrays hand each value over as it is: no quoting, no escapes.
TEST(ServerSettingsTest, ConnectArraysKeepValuesVerbatim) {
  ServerSettings settings;
  settings.values = {{"passfile", "C:\\ProgramData\\Kelmir\\pg pass='x'"}, {"sslmode", "verify-full"}};
  const std::vector<std::pair<std::string, std::string>> extra = {{"application_name", "kelmir"}};
  // Extra pairs follow the settings' own values, and both arrays end with a null pointer, the
  // terminator libpq's keyword/value connect calls expect: two settings plus one extra give four
  // entries.
  const ConnectArrays arrays = MakeConnectArrays(settings, extra);
  ASSERT_EQ(arrays.keywords.size(), 4u);
  EXPECT_STREQ(arrays.keywords[0], "passfile");
  // Spaces, quotes and backslashes pass through untouched, since an array entry is not parsed the
  // way a conninfo string is.
  EXPECT_STREQ(arrays.values[0], "C:\\ProgramData\\Kelmir\\pg pass='x'");
  EXPECT_STREQ(arrays.keywords[2], "application_name");
  EXPECT_EQ(arrays.keywords[3], nullptr);
  EXPECT_EQ(arrays.values[3], nullptr);
}

}  // namespace
}  // namespace kelmir
