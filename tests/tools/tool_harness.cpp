/*
 * Starts the built tools and handles the files that go in and come out of them. Tests write inputs
 * as raw bytes or as floats in the machine's own byte order, run a program by name, then read back
 * its output or permission bits. The file helpers throw on failure, so a broken setup ends the
 * test instead of passing for a result of the tool. The fixture gives each test a directory of its
 * own and removes it afterwards.
 */
#include "tool_harness.h"

#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tools_test {

std::string tool_program(const std::string& program) { return std::string(RAVIX_BUILD_DIR) + "/tools/" + program; }

LimitedRun run_tool(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
  return run_limited(tool_program(program), args, options);
}

std::string read_file(const std::filesystem::path& path) {
  // Opening at the end makes tellg return the file size; the seek back to the start must come
  // before the read. An empty file gives an empty string.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<float> read_floats(const std::filesystem::path& path) {
  const std::string bytes = read_file(path);
  // Bytes after the last whole float are dropped: 17 bytes give four values.
  std::vector<float> values(bytes.size() / sizeof(float));
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(values.size() * sizeof(float)),
            reinterpret_cast<char*>(values.data()));
  return values;
}

void write_floats(const std::filesystem::path& path, const std::vector<float>& values) {
  write_file(path, std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float)));
}

mode_t permission_bits(const std::filesystem::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path.string());
  // Drops the file type but keeps the set-user-ID, set-group-ID and sticky bits along with the
  // ordinary permissions.
  return st.st_mode & 07777;
}

std::vector<float> counting_floats(size_t count, float first) {
  std::vector<float> values(count);
  for (size_t i = 0; i < count; ++i) values[i] = first + static_cast<float>(i);
  return values;
}

void ScratchDirTest::SetUp() {
  char name[] = "/tmp/ravix_tools_test_XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  dir_ = name;
}

void ScratchDirTest::TearDown() {
  // With an error code remove_all does not throw, so a failed cleanup does not fail the test.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::optional<uid_t> ScratchDirTest::unprivileged_user() {
  constexpr uid_t kNobody = 65534;
  if (geteuid() != 0) return std::nullopt;
  if (lchown(dir_.c_str(), kNobody, kNobody) != 0) throw std::runtime_error("cannot hand over " + dir_.string());
  // Goes one level deep and covers what exists at this moment, so call it after the inputs are
  // written. lchown changes a symbolic link itself, not its target.
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    if (lchown(entry.path().c_str(), kNobody, kNobody) != 0) {
      throw std::runtime_error("cannot hand over " + entry.path().string());
    }
  }
  return kNobody;
}

std::vector<std::string> ScratchDirTest::entries() const { return directory_entries(dir_.string()); }

}  // namespace tools_test
