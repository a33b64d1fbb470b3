// Where the history lives on Windows, and that it is written wherever the profile's name leads.
#include "history/history_path.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/text.hpp"
#include "common/windows_user.hpp"
#include "history/history_store.hpp"
#include "history/set_aside.hpp"
#include "tests/support/fixtures.hpp"

namespace kelmir {
namespace {

std::string EnvironmentUtf8(const wchar_t* name) {
  wchar_t value[32768] = {};
  const DWORD length = GetEnvironmentVariableW(name, value, 32768);
  return length > 0 && length < 32768 ? WideToUtf8(value) : std::string();
}

TEST(WindowsHistoryPath, IsInTheLocalApplicationData) {
  const std::string local = EnvironmentUtf8(L"LOCALAPPDATA");
  ASSERT_FALSE(local.empty());
  EXPECT_EQ(DefaultHistoryPath(), local + "\\Kelmir\\history.sqlite3");
}

TEST(WindowsHistoryPath, TheUserIsTheAccountsName) {
  const std::string user = WindowsUserName();
  EXPECT_FALSE(user.empty());
  EXPECT_NE(user, "unknown user");
  // Wine and Windows both keep the name in the environment as well.
  const std::string named = EnvironmentUtf8(L"USERNAME");
  if (!named.empty()) {
    EXPECT_EQ(user, named);
  }
}

UpdateRecord Record(const std::string& name) {
  UpdateRecord record;
  record.startedAt = record.endedAt = "2026-12-14T03:00:00.000Z";
  record.frontEnd = "kelmir-cli";
  record.user = WindowsUserName();
  record.imageName = name + ".bin";
  return record;
}

// A folder name beyond the Basic Multilingual Plane and outside any code page: the folders are
// made and the database is written through the wide API.
TEST(WindowsHistoryPath, FoldersAndDatabaseTakeAnyName) {
  const test::TempDir dir;
  const std::string odd = WideToUtf8(L"h\u00e9" + WideCharacter(0x10000) + WideCharacter(0x10FFFF));
  const std::string path = WideToUtf8(dir.Path().wstring()) + "\\" + odd + "\\" + odd + "\\history.sqlite3";
  std::string error;
  ASSERT_TRUE(MakeParentFolders(path, error)) << error;
  ASSERT_TRUE(MakeParentFolders(path, error)) << error;  // again: they exist
  const std::filesystem::path inner = dir.Path() / Utf8ToWide(odd) / Utf8ToWide(odd);
  EXPECT_TRUE(std::filesystem::is_directory(inner));

  HistoryStore store(path);
  ASSERT_TRUE(store.Append(Record(odd))) << store.Error();
  EXPECT_TRUE(std::filesystem::is_regular_file(inner / L"history.sqlite3"));
}

// The reader looks for the file through the wide API, as the folders and SQLite do: the narrow
// stat() reads the name in the ANSI code page and finds no such file, so nothing would be read.
TEST(WindowsHistoryPath, ARecordWrittenUnderAnyNameReadsBack) {
  const test::TempDir dir;
  const std::string odd = WideToUtf8(L"h\u00e9" + WideCharacter(0x10000) + WideCharacter(0x10FFFF));
  HistoryStore store(WideToUtf8(dir.Path().wstring()) + "\\" + odd + "\\history.sqlite3");
  ASSERT_TRUE(store.Append(Record(odd))) << store.Error();
  const auto records = store.Query({});
  ASSERT_TRUE(records.has_value()) << store.Error();
  ASSERT_EQ(records->size(), 1u);
  EXPECT_EQ(records->front().imageName, odd + ".bin");
}

std::string Bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file that is no database, under a name outside any code page, is moved aside through the
// wide API, under a name Windows can hold, and a new history takes the record.
TEST(WindowsHistoryPath, ADamagedHistoryUnderAnyNameIsSetAside) {
  const test::TempDir dir;
  const std::wstring odd = L"h\u00e9" + WideCharacter(0x10000);
  const std::filesystem::path folder = dir.Path() / odd;
  std::filesystem::create_directories(folder);
  const std::string garbage(4096, 'g');
  std::ofstream(folder / L"history.sqlite3", std::ios::binary) << garbage;

  HistoryStore store(WideToUtf8((folder / L"history.sqlite3").wstring()));
  ASSERT_TRUE(store.Append(Record("after"))) << store.Error();
  ASSERT_EQ(store.Repair().kind, HistoryRepair::Kind::SetAside) << store.Repair().why;
  const std::filesystem::path aside = Utf8ToWide(store.Repair().aside);
  EXPECT_EQ(aside.parent_path(), folder);
  EXPECT_EQ(aside.filename().wstring().find(L':'), std::wstring::npos) << store.Repair().aside;
  EXPECT_EQ(Bytes(aside), garbage);
  const auto records = store.Query({});
  ASSERT_TRUE(records.has_value()) << store.Error();
  ASSERT_EQ(records->size(), 1u);
  EXPECT_EQ(records->front().imageName, "after.bin");
}

// Setting aside never replaces a file: a move onto one that exists fails and leaves both.
TEST(WindowsHistoryPath, AMoveOntoAnExistingFileFails) {
  const test::TempDir dir;
  const auto from = dir.Write("from", std::string("f"));
  const auto to = dir.Write("to", std::string("t"));
  std::string error;
  EXPECT_FALSE(RenameFile(WideToUtf8(from.wstring()), WideToUtf8(to.wstring()), error));
  EXPECT_NE(error.find("rename "), std::string::npos) << error;
  EXPECT_EQ(Bytes(from), "f");
  EXPECT_EQ(Bytes(to), "t");
}

TEST(WindowsHistoryPath, AFileInTheWayIsAnError) {
  const test::TempDir dir;
  dir.Write("file", std::string("x"));
  std::string error;
  EXPECT_FALSE(MakeParentFolders(WideToUtf8(dir.Path().wstring()) + "\\file\\sub\\h.sqlite3", error));
  EXPECT_NE(error.find("CreateDirectory"), std::string::npos) << error;
  EXPECT_NE(error.find("\\file\\sub"), std::string::npos) << error;
}

}  // namespace
}  // namespace kelmir
